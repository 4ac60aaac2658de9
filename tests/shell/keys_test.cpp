/*
 * Checks the text form of edit keys, that fresh keys differ, and that a key's text is accepted
 * only when it is the same in full. The first test uses a fixed key, the others draw random ones.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "shell/key.hpp"

using namespace vexa_desktop::edits;

TEST(EditKeys, TextIsUrlSafePaddedBase64) {
  Key key;
  std::iota(key.begin(), key.end(), 0);
  // Every byte value, so both URL-safe letters and the padding show.
  EXPECT_EQ(encode_key_string(key),
            "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0-P0BB"
            "QkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn-AgYKD"
            "hIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq-wsbKztLW2t7i5uru8vb6_wMHCw8TF"
            "xsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t_g4eLj5OXm5-jp6uvs7e7v8PHy8_T19vf4-fr7_P3-_w==");
}

TEST(EditKeys, FreshKeysAreRandomAndTheirTextHasTheFixedShape) {
  auto a = create_secure_key();
  auto b = create_secure_key();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  std::string text = encode_key_string(*a);
  // 256 bytes are 85 groups of three and one byte over, so 86 groups of four characters: 344, the
  // last ending in "==".
  EXPECT_EQ(text.size(), 344u);
  EXPECT_TRUE(text.ends_with("=="));
  EXPECT_EQ(text.find_first_of("+/"), std::string::npos);
}

TEST(EditKeys, KeyTextMatchesOnlyItself) {
  std::string key = encode_key_string(create_secure_key().value());
  std::string changed = key;
  // Picks a letter that surely differs from the one there, since the key is random.
  changed[100] = changed[100] == 'A' ? 'B' : 'A';
  EXPECT_TRUE(key_text_matches(key, key));
  EXPECT_FALSE(key_text_matches(changed, key));
  EXPECT_FALSE(key_text_matches(key.substr(0, 343), key));
  EXPECT_FALSE(key_text_matches(key + "x", key));
  EXPECT_FALSE(key_text_matches("", key));
}
