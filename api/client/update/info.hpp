#pragma once
// The update service's answer about the newest build, and its reader.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api/platform.hpp"

namespace api {

struct UpdateInfo {
  std::uint64_t version_epoch = 0;  // the offered build's time; the only value compared
  std::string version_display;
  std::string filename;
  std::uint64_t size = 0;
  std::string sha256;     // lower-case hexadecimal of the file's digest
  std::string signature;  // Base64 Ed25519 signature of the digest's bytes
  std::string notes;
  std::optional<Platform> platform;
  std::optional<std::string> manifest_signature;  // Base64 Ed25519 signature of the release manifest
  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

}  // namespace api

namespace api::client::update {

// How deep an answer may nest, the record itself counted as the first level.
inline constexpr std::size_t max_nesting = 64;

// An answer as a JSON object (fields in any order, unknown ones ignored) or as an array of the
// nine values in field order. A missing or doubled required field, a wrong type or an unknown
// platform id is an error, as is text that is not JSON or nests past max_nesting.
std::expected<UpdateInfo, std::string> read_info(std::string_view json);

}  // namespace api::client::update
