/*
 * Checks Ed25519 verification and key parsing against fixed vectors and against inputs chosen to
 * sit on the edge of what is accepted. Hexadecimal constants become bytes through `unhex`, and
 * then go either to `verify_signature` as raw bytes or to `verify_digest` as Base64 text.
 * Signatures come from the constants, from altering their bytes, or from `sign`, which calls
 * OpenSSL directly so that the signing side is independent of the `api` functions. The tests share
 * only constants, so they can run in any order.
 */
#include "api/ed25519.hpp"

#include <memory>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "api/base64.hpp"
#include "api/digest.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each pair of digits becomes one byte, so "af82" gives 0xaf, 0x82. Empty text gives no bytes,
// which is how the empty message of TEST 1 is written. An odd last digit is dropped silently, and
// a pair without a hexadecimal digit makes std::stoi throw.
Bytes unhex(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// For keys that must parse. A refusal is recorded as a test failure along with the text, and the
// default key is returned so that the caller can carry on without reading an empty result.
api::VerifyingKey key_of(std::string_view hex) {
  auto key = api::verifying_key_from_bytes(unhex(hex));
  EXPECT_TRUE(key) << hex;
  return key.value_or(api::VerifyingKey{});
}

// Signs with a test seed; only the tests hold private keys, and only published ones.
Bytes sign(std::string_view seed_hex, std::span<const std::uint8_t> message) {
  Bytes seed = unhex(seed_hex);
  // The raw private key OpenSSL takes for Ed25519 is the 32-byte seed, not the expanded scalar.
  // The deleters free the key and the context on every way out.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()), EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  Bytes sig(64);
  // `len` holds the room in the buffer on the way in and the length written on the way out.
  std::size_t len = sig.size();
  // The digest argument is null because Ed25519 hashes the message itself. For the same reason the
  // message is passed in one EVP_DigestSign call; OpenSSL offers no piecewise update for it.
  EXPECT_EQ(EVP_DigestSignInit(md.get(), nullptr, nullptr, nullptr, pkey.get()), 1);
  EXPECT_EQ(EVP_DigestSign(md.get(), sig.data(), &len, message.data(), message.size()), 1);
  return sig;
}

// Seed, public key and signature belong together, and the signature covers the empty message.
// Changing one of the three means changing the others.
constexpr std::string_view test1_seed = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
constexpr std::string_view test1_pub = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
constexpr std::string_view test1_sig =
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0"
    "595bbe24655141438e7a100b";

// 1023 bytes: 21 rows of 48 and a last one of 15. The length makes the hash run over many blocks,
// unlike the other messages of at most two bytes.
constexpr std::string_view test1024_message =
    "08b8b2b733424243760fe426a4b54908632110a66c2f6591eabd3345e3e4eb98fa6e264bf09efe12ee50f8f54e9f77b1"
    "e355f6c50544e23fb1433ddf73be84d879de7c0046dc4996d9e773f4bc9efe5738829adb26c81b37c93a1b270b20329d"
    "658675fc6ea534e0810a4432826bf58c941efb65d57a338bbd2e26640f89ffbc1a858efcb8550ee3a5e1998bd177e93a"
    "7363c344fe6b199ee5d02e82d522c4feba15452f80288a821a579116ec6dad2b3b310da903401aa62100ab5d1a36553e"
    "06203b33890cc9b832f79ef80560ccb9a39ce767967ed628c6ad573cb116dbefefd75499da96bd68a8a97b928a8bbc10"
    "3b6621fcde2beca1231d206be6cd9ec7aff6f6c94fcd7204ed3455c68c83f4a41da4af2b74ef5c53f1d8ac70bdcb7ed1"
    "85ce81bd84359d44254d95629e9855a94a7c1958d1f8ada5d0532ed8a5aa3fb2d17ba70eb6248e594e1a2297acbbb39d"
    "502f1a8c6eb6f1ce22b3de1a1f40cc24554119a831a9aad6079cad88425de6bde1a9187ebb6092cf67bf2b13fd65f270"
    "88d78b7e883c8759d2c4f5c65adb7553878ad575f9fad878e80a0c9ba63bcbcc2732e69485bbc9c90bfbd62481d9089b"
    "eccf80cfe2df16a2cf65bd92dd597b0707e0917af48bbb75fed413d238f5555a7a569d80c3414a8d0859dc65a46128ba"
    "b27af87a71314f318c782b23ebfe808b82b0ce26401d2e22f04d83d1255dc51addd3b75a2b1ae0784504df543af8969b"
    "e3ea7082ff7fc9888c144da2af58429ec96031dbcad3dad9af0dcbaaaf268cb8fcffead94f3c7ca495e056a9b47acdb7"
    "51fb73e666c6c655ade8297297d07ad1ba5e43f1bca32301651339e22904cc8c42f58c30c04aafdb038dda0847dd988d"
    "cda6f3bfd15c4b4c4525004aa06eeff8ca61783aacec57fb3d1f92b0fe2fd1a85f6724517b65e614ad6808d6f6ee34df"
    "f7310fdc82aebfd904b01e1dc54b2927094b2db68d6f903b68401adebf5a7e08d78ff4ef5d63653a65040cf9bfd4aca7"
    "984a74d37145986780fc0b16ac451649de6188a7dbdf191f64b5fc5e2ab47b57f7f7276cd419c17a3ca8e1b939ae49e4"
    "88acba6b965610b5480109c8b17b80e1b7b750dfc7598d5d5011fd2dcc5600a32ef5b52a1ecc820e308aa342721aac09"
    "43bf6686b64b2579376504ccc493d97e6aed3fb0f9cd71a43dd497f01f17c0e2cb3797aa2a2f256656168e6c496afc5f"
    "b93246f6b1116398a346f1a641f3b041e989f7914f90cc2c7fff357876e506b50d334ba77c225bc307ba537152f3f161"
    "0e4eafe595f6d9d90d11faa933a15ef1369546868a7f3a45a96768d40fd9d03412c091c6315cf4fde7cb68606937380d"
    "b2eaaa707b4c4185c32eddcdd306705e4dc1ffc872eeee475a64dfac86aba41c0618983f8741c5ef68d3a101e8a3b8ca"
    "c60c905c15fc910840b94c00a0b9d0";

TEST(Ed25519, Rfc8032Vectors) {
  struct Case {
    std::string_view name, pub, message, sig;
  };
  const Case cases[] = {
      {"TEST 1", test1_pub, "", test1_sig},
      {"TEST 2", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2"
       "eaeb4302aeeb00d291612bb0c00"},
      {"TEST 3", "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c1"
       "5e9716ed28dc027beceea1ec40a"},
      {"TEST 1024", "278117fc144c72340f67d0f2316e8386ceffbf2b2428c9c51fef7c597f1d426e", test1024_message,
       "0aab4c900501b3e24d7cdf4663326a3a87df5e4843b2cbdb67cbf6e460fec350aa5371b1508f9f4528ecea23c436d94b5e8fc"
       "d4f681e30a6ac00a9704a188a03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes message = unhex(c.message), sig = unhex(c.sig);
    // The key travels as Base64 text, as the release key does.
    auto key = api::verifying_key_from_b64(api::base64_encode(unhex(c.pub)));
    // Fatal, because the checks below dereference the key.
    ASSERT_TRUE(key);
    EXPECT_TRUE(api::verify_signature(message, sig, *key));

    // An appended zero byte must count. In TEST 1 this sets the empty message against a message of
    // one zero byte.
    Bytes longer = message;
    longer.push_back(0);
    EXPECT_FALSE(api::verify_signature(longer, sig, *key));
    Bytes flipped = sig;
    // Byte 10 lies in R, the first 32 bytes, so S keeps its valid value and the refusal has to
    // come from R.
    flipped[10] ^= 0x01;
    EXPECT_FALSE(api::verify_signature(message, flipped, *key));
  }
}

// [S + L]B equals [S]B, so only the range check on S tells the two apart.
TEST(Ed25519, RefusesScalarAtOrAboveTheGroupOrder) {
  // The group order L in little-endian form, the same byte order as S in the second half of a
  // signature.
  const Bytes order = unhex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  Bytes sig = unhex(test1_sig);
  unsigned carry = 0;
  // Adds L to S byte by byte from the low end. The first step is 0x5f + 0xed = 0x14c, which stores
  // 0x4c and carries 1 into the next byte.
  for (std::size_t i = 0; i < 32; ++i) {
    unsigned sum = sig[32 + i] + order[i] + carry;
    sig[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  // A carry out of the top byte would mean that the sum was cut off and is no longer S + L. The
  // top bytes are 0x0b and 0x10, so it fits.
  ASSERT_EQ(carry, 0u);
  EXPECT_FALSE(api::verify_signature({}, sig, key_of(test1_pub)));

  // The boundary itself: S equal to L is the smallest value out of range.
  Bytes s_is_order = unhex(test1_sig);
  std::copy(order.begin(), order.end(), s_is_order.begin() + 32);
  EXPECT_FALSE(api::verify_signature({}, s_is_order, key_of(test1_pub)));
}

// With the identity as key, [S]B - [k]A is [S]B for every message: R = B and S = 1 verifies.
// The cofactorless check keeps such keys rather than refusing them.
TEST(Ed25519, SmallOrderKeyIsNotRefused) {
  // The encoding of y = 1 with the sign bit clear, which is the point with x = 0.
  const api::VerifyingKey identity = key_of("01" + std::string(62, '0'));
  // R is the encoded base point B, and S is the number 1 in little-endian form.
  const Bytes sig = unhex(
      "5866666666666666666666666666666666666666666666666666666666666666"
      "01" +
      std::string(62, '0'));
  const api::Digest digest = api::sha256_bytes("any payload");
  EXPECT_TRUE(api::verify_digest(digest, api::base64_encode(sig), identity));

  // [2]B is not B, so this fails: accepting the key does not switch off the equation.
  Bytes two = sig;
  two[32] = 2;
  EXPECT_FALSE(api::verify_digest(digest, api::base64_encode(two), identity));
}

TEST(Ed25519, KeyParsing) {
  const std::string pub_b64 = api::base64_encode(unhex(test1_pub));
  auto b64_of = [](std::string_view hex) { return api::base64_encode(unhex(hex)); };
  struct Case {
    std::string name, text;
    bool parses;
  };
  // Keys of 31, 32 and 33 bytes all encode to 44 Base64 characters, so the decoded length has to
  // be checked, not the length of the text. The 32-byte key ends in one "=", which taking 43
  // characters removes. The last rows concern the point: y must be below p, must have a matching
  // x, and x = 0 allows only a clear sign bit.
  const Case cases[] = {
      {"release key", std::string(api::release_public_key), true},
      {"plain", pub_b64, true},
      {"spaces and line feeds around", "  \n" + pub_b64 + " \r\n", true},
      {"Unicode white space around", "\u3000\u00a0" + pub_b64 + "\u2028", true},
      {"space inside", pub_b64.substr(0, 20) + " " + pub_b64.substr(20), false},
      // Overlong encodings of a space and a line feed are not white space.
      {"overlong space before", "\xC0\xA0" + pub_b64, false},
      {"overlong line feed after", pub_b64 + "\xE0\x80\x8A", false},
      {"padding removed", pub_b64.substr(0, 43), false},
      {"31 bytes", b64_of(test1_pub.substr(0, 62)), false},
      {"33 bytes", b64_of(std::string(test1_pub) + "00"), false},
      {"identity point (small order, kept)", b64_of("01" + std::string(62, '0')), true},
      {"y = 0", b64_of(std::string(64, '0')), true},
      {"y = 2 has no x", b64_of("02" + std::string(62, '0')), false},
      {"x = 0 with the sign bit set", b64_of("01" + std::string(60, '0') + "80"), false},
      {"y = p", b64_of("ed" + std::string(60, 'f') + "7f"), false},
      {"y = p + 1, the identity not reduced", b64_of("ee" + std::string(60, 'f') + "7f"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(api::verifying_key_from_b64(c.text).has_value(), c.parses) << c.name;
  }
  // Both ways in, from text and from bytes, must give the same key.
  EXPECT_EQ(api::verifying_key_from_b64(pub_b64)->bytes, key_of(test1_pub).bytes);
}

TEST(Ed25519, VerifyDigestSignsTheDigestBytes) {
  const api::Digest digest = api::sha256_bytes("korvane update payload");
  const api::VerifyingKey key = key_of(test1_pub);
  const std::string good = api::base64_encode(sign(test1_seed, digest));
  // 64 bytes encode to 88 characters ending in "==", so taking 86 characters below removes exactly
  // the padding.
  ASSERT_EQ(good.size(), 88u);
  EXPECT_TRUE(api::verify_digest(digest, good, key));

  const std::string digest_hex = api::hex(digest);
  // A genuine signature by the right key, but over the 64 hexadecimal characters instead of the 32
  // digest bytes.
  const std::string over_hex = api::base64_encode(sign(
      test1_seed, std::span(reinterpret_cast<const std::uint8_t*>(digest_hex.data()), digest_hex.size())));
  // 63 bytes encode without padding, so this text is well-formed Base64 and only the decoded
  // length is wrong.
  Bytes sig63 = *api::base64_decode(good);
  sig63.pop_back();
  api::Digest other = digest;
  other[0] ^= 1;

  EXPECT_FALSE(api::verify_digest(digest, good + "\n", key)) << "signature text is not trimmed";
  EXPECT_FALSE(api::verify_digest(digest, good.substr(0, 86), key)) << "padding removed";
  EXPECT_FALSE(api::verify_digest(digest, api::base64_encode(sig63), key)) << "63 bytes";
  EXPECT_FALSE(api::verify_digest(digest, over_hex, key)) << "signed the hexadecimal text";
  EXPECT_FALSE(api::verify_digest(other, good, key)) << "another digest";
  EXPECT_FALSE(api::verify_digest(digest, good,
                                  key_of("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c")))
      << "another key";
}

}  // namespace
