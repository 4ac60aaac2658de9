/*
 * Compares SHA-256 digests with published results and checks how bytes are written as hex, with
 * empty input covered for both.
 */
#include "api/digest.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Digest, Sha256OfPublishedMessages) {
  EXPECT_EQ(api::hex(api::sha256_bytes(std::string_view{})),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(api::hex(api::sha256_bytes("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Two blocks, so the padding crosses a block boundary.
  EXPECT_EQ(api::hex(api::sha256_bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// 0x0f must keep its leading zero and 0xa0 must not turn into 0a.
TEST(Digest, HexIsLowerCaseHighHalfFirst) {
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa0};
  EXPECT_EQ(api::hex(bytes), "000fa0");
  EXPECT_EQ(api::hex({}), "");
}

}  // namespace
