#pragma once
// The microphone calibration library: calibration files (frequency / dB tables) kept in
// the configuration folder's "miccal" sub-folder, read, added under a free name, listed,
// and turned into one correction per point of the display grid.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::miccal {

// Largest calibration file read, and largest text stored, in bytes.
inline constexpr std::size_t MOST_BYTES = 1'048'576;

// (frequency in Hz, level in dB) pairs sorted by frequency; never empty.
using Calibration = std::vector<std::pair<float, float>>;

// The file's bytes when it is a regular file of at most MOST_BYTES.
std::expected<std::string, std::string> read_bytes(const std::filesystem::path& path);
// The file's text when it is a regular file of at most MOST_BYTES of UTF-8.
std::expected<std::string, std::string> read_small(const std::filesystem::path& path);

// The pairs of a calibration text, or "no frequency / dB pairs found".
std::expected<Calibration, std::string> parse(std::string_view text);

// Stores the text in the library under a free name made from `name`, or finds it stored
// already under one of those names; the stored name.
std::expected<std::string, std::string> add(std::string_view name, std::string_view text);

// The calibration names in the library, sorted without regard to case.
std::vector<std::string> list();

// 240 dB values on the display grid for a calibration reference (an absolute path or a
// library name); empty for none or when it cannot be read.
std::vector<float> load(std::string_view reference);

}  // namespace engine::miccal
