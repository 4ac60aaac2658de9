#pragma once
// The bytes of a project file: one gzip member (fixed header, deflate at the fastest level,
// made in blocks side by side) around the session's compact text. Readers also take the
// plain text.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace engine::trace {

struct Session;

// Decompressed text beyond this is refused, however small the file.
inline constexpr std::size_t max_inflated = std::size_t{512} << 20;

// Deflate's best ratio: no member inflates to more than this many bytes per byte of it.
inline constexpr std::size_t most_inflated_per_byte = 1032;

// The error of a project that needs more memory than there is.
inline constexpr std::string_view not_enough_memory = "not enough memory to read the project";

// The session's project file bytes; an error text when the text or the compression fails.
std::expected<std::vector<std::uint8_t>, std::string> encode_project(const Session& session);

// A session's text as project file bytes: one gzip member at the fastest level, its blocks
// deflated side by side on a GzipWriter's workers.
std::expected<std::vector<std::uint8_t>, std::string> gzip(std::string_view text);

// The text inside project bytes: gzip when they start 1F 8B, else the bytes themselves; both
// must be UTF-8. Decompression stops past `cap` bytes, and its output never takes more room
// than that, whatever the member's trailer states.
std::expected<std::string, std::string> project_text(std::span<const std::uint8_t> bytes,
                                                     std::size_t cap = max_inflated);

// The whole file, or the system's error (out of memory included). Only a regular file is read,
// and none larger than max_inflated, the most text a project may hold.
std::expected<std::vector<std::uint8_t>, std::error_code> read_bytes(const std::filesystem::path& path);

}  // namespace engine::trace
