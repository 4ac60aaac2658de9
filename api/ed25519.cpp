#include "api/ed25519.hpp"

#include <algorithm>
#include <memory>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "api/base64.hpp"

namespace api {
namespace {

using Bn = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
using Ctx = std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)>;

Bn bn() { return Bn(BN_new(), BN_free); }

// OpenSSL imports any 32 bytes as a raw public key and decodes the point only while
// verifying, reducing y modulo p on the way; keys are checked here instead, strictly
// as RFC 8032 section 5.1.3 decodes them.
bool is_curve_point(std::span<const std::uint8_t, 32> encoded) {
  std::array<std::uint8_t, 32> y_le;
  std::copy(encoded.begin(), encoded.end(), y_le.begin());
  const bool sign = (y_le[31] & 0x80) != 0;
  y_le[31] &= 0x7f;

  Ctx ctx(BN_CTX_new(), BN_CTX_free);
  Bn p = bn(), y = bn(), y2 = bn(), u = bn(), v = bn(), d = bn(), t = bn(), x = bn();
  if (!ctx || !p || !y || !y2 || !u || !v || !d || !t || !x) return false;

  // p = 2^255 - 19
  BN_set_bit(p.get(), 255);
  BN_sub_word(p.get(), 19);
  if (!BN_lebin2bn(y_le.data(), 32, y.get())) return false;
  if (BN_cmp(y.get(), p.get()) >= 0) return false;

  // d = -121665 / 121666 mod p
  BN_set_word(t.get(), 121666);
  if (!BN_mod_inverse(d.get(), t.get(), p.get(), ctx.get())) return false;
  BN_set_word(t.get(), 121665);
  BN_mod_mul(d.get(), d.get(), t.get(), p.get(), ctx.get());
  BN_mod_sub(d.get(), p.get(), d.get(), p.get(), ctx.get());

  // x^2 = (y^2 - 1) / (d y^2 + 1); v is never zero because d is not a square.
  BN_mod_sqr(y2.get(), y.get(), p.get(), ctx.get());
  BN_mod_sub(u.get(), y2.get(), BN_value_one(), p.get(), ctx.get());
  BN_mod_mul(v.get(), d.get(), y2.get(), p.get(), ctx.get());
  BN_mod_add(v.get(), v.get(), BN_value_one(), p.get(), ctx.get());
  if (!BN_mod_inverse(t.get(), v.get(), p.get(), ctx.get())) return false;
  BN_mod_mul(t.get(), u.get(), t.get(), p.get(), ctx.get());

  // BN_mod_sqrt fails when t is not a square; that failure is the answer, not an error.
  const bool root = BN_mod_sqrt(x.get(), t.get(), p.get(), ctx.get()) != nullptr;
  ERR_clear_error();
  if (!root) return false;
  return !(BN_is_zero(x.get()) && sign);
}

// Unicode White_Space code points, the only ones that can stand around a key text.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

// Decodes one UTF-8 sequence of n bytes at s; 0 when the bytes are no such sequence
// (an overlong form included: it would pass off an ASCII byte as a different sequence).
char32_t decode_utf8(std::string_view s, std::size_t n) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xc0) != 0x80) return 0;
  }
  char32_t c = 0;
  switch (n) {
    case 1:
      return b(0) < 0x80 ? b(0) : 0;
    case 2:
      if ((b(0) & 0xe0) != 0xc0) return 0;
      c = ((b(0) & 0x1f) << 6) | (b(1) & 0x3f);
      return c >= 0x80 ? c : 0;
    case 3:
      if ((b(0) & 0xf0) != 0xe0) return 0;
      c = ((b(0) & 0x0f) << 12) | ((b(1) & 0x3f) << 6) | (b(2) & 0x3f);
      return c >= 0x800 ? c : 0;
    default:
      return 0;
  }
}

std::string_view trim_white_space(std::string_view s) {
  // Every White_Space code point is at most three bytes long in UTF-8.
  auto strip_front = [&]() {
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
      char32_t c = decode_utf8(s.substr(0, n), n);
      if (c != 0 && is_white_space(c)) {
        s.remove_prefix(n);
        return true;
      }
    }
    return false;
  };
  auto strip_back = [&]() {
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
      char32_t c = decode_utf8(s.substr(s.size() - n), n);
      if (c != 0 && is_white_space(c)) {
        s.remove_suffix(n);
        return true;
      }
    }
    return false;
  };
  while (strip_front()) {}
  while (strip_back()) {}
  return s;
}

}  // namespace

std::optional<VerifyingKey> verifying_key_from_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != 32) return std::nullopt;
  VerifyingKey key;
  std::copy(bytes.begin(), bytes.end(), key.bytes.begin());
  if (!is_curve_point(key.bytes)) return std::nullopt;
  return key;
}

std::optional<VerifyingKey> verifying_key_from_b64(std::string_view text) {
  auto bytes = base64_decode(trim_white_space(text));
  if (!bytes) return std::nullopt;
  return verifying_key_from_bytes(*bytes);
}

bool verify_signature(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature,
                      const VerifyingKey& key) {
  if (signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.bytes.data(), key.bytes.size()),
      EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  bool ok =
      pkey && md && EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
      EVP_DigestVerify(md.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
  ERR_clear_error();
  return ok;
}

bool verify_digest(std::span<const std::uint8_t, 32> digest, std::string_view signature_b64,
                   const VerifyingKey& key) {
  auto signature = base64_decode(signature_b64);
  if (!signature || signature->size() != 64) return false;
  return verify_signature(digest, *signature, key);
}

}  // namespace api
