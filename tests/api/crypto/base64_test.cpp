#include "api/base64.hpp"

#include <gtest/gtest.h>

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, EncodesAndDecodesTheRfcExamples) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (auto [plain, text] : cases) {
    EXPECT_EQ(api::base64_encode(plain), text);
    auto back = api::base64_decode(text);
    ASSERT_TRUE(back) << text << ": " << back.error();
    EXPECT_EQ(*back, bytes_of(plain));
  }
}

TEST(Base64, EveryByteValueAndLengthRoundTrips) {
  std::vector<std::uint8_t> all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(255 - i));
  for (std::size_t n = 0; n <= all.size(); ++n) {
    std::span<const std::uint8_t> part(all.data(), n);
    std::string text = api::base64_encode(part);
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    auto back = api::base64_decode(text);
    ASSERT_TRUE(back) << n;
    EXPECT_EQ(*back, std::vector<std::uint8_t>(part.begin(), part.end()));
  }
}

TEST(Base64, RefusesEveryNonCanonicalText) {
  const std::string_view cases[] = {
      "Zg",          // padding missing
      "Zg=",         // padding short
      "Zm8",         // padding missing after three characters
      "Zh==",        // unused low bits set
      "Zm9=",        // unused low bits set, one pad character
      "Zg==\n",      // line feed after
      " Zg==",       // space before
      "Zm9v\nYmFy",  // line break inside
      "Zm 9",        // space inside
      "Z===",        // three pad characters
      "====",        // padding only
      "Zg=A",        // pad character inside the last group
      "Zg==Zm9v",    // padding in the middle
      "Zm9v-_==",    // URL-safe alphabet
  };
  for (std::string_view text : cases) { EXPECT_FALSE(api::base64_decode(text)) << '"' << text << '"'; }
  // NUL is no character of the alphabet.
  EXPECT_FALSE(api::base64_decode(std::string_view("Zm9v\0\0\0\0", 8)));
}

}  // namespace
