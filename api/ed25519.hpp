#pragma once
// Ed25519 public keys and signature checks (RFC 8032), as the updater uses them.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace api {

// The public half of the key that signs releases; the private half never enters the tree.
inline constexpr std::string_view release_public_key = "y//ma130v7/f3H0e6JA3pq/oRUFigxasi1KSdxyoT6g=";

// A public key whose 32 bytes are known to encode a point of the curve.
struct VerifyingKey {
  std::array<std::uint8_t, 32> bytes{};
  friend bool operator==(const VerifyingKey&, const VerifyingKey&) = default;
};

// The 32 bytes as a key: none when y is not below 2^255 - 19, no x exists for y, or
// x is zero while the sign bit is set.
std::optional<VerifyingKey> verifying_key_from_bytes(std::span<const std::uint8_t> bytes);

// Canonical Base64 of such a key, white space removed at both ends first.
std::optional<VerifyingKey> verifying_key_from_b64(std::string_view text);

// Cofactorless RFC 8032 check of a 64-byte signature over any message; S must be
// below the group order.
bool verify_signature(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature,
                      const VerifyingKey& key);

// The signature text (canonical Base64 of 64 bytes, not trimmed) over the 32 digest
// bytes themselves.
bool verify_digest(std::span<const std::uint8_t, 32> digest, std::string_view signature_b64,
                   const VerifyingKey& key);

}  // namespace api
