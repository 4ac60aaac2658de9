#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#include "api/client/write_atomic.hpp"
#include "src/engine/miccal/folder.hpp"
#include "src/engine/miccal/miccal.hpp"
#include "src/engine/project/names.hpp"

namespace engine::miccal {
namespace {

namespace fs = std::filesystem;

// Names tried before giving up: enough for any library a person keeps.
constexpr unsigned long MOST_CANDIDATES = 1000;

// The first `most` bytes of a file; none when it cannot be opened or read.
std::optional<std::string> read_head(const fs::path& path, std::size_t most) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(most, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(most));
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// "mic.txt" splits into "mic" and ".txt"; a name whose only dot comes first has no extension.
std::pair<std::string, std::string> stem_and_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

std::expected<std::string, std::string> add(std::string_view name, std::string_view text) {
  const auto folder = library_folder();
  if (!folder) return std::unexpected("no config folder");
  if (text.size() > MOST_BYTES) return std::unexpected("not a calibration-sized file");
  if (auto parsed = parse(text); !parsed)
    return std::unexpected(fmt::format("Not a calibration file: {}", parsed.error()));
  const std::string valid = project::valid_name(name);
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return std::unexpected(ec.message());

  const auto [stem, extension] = stem_and_extension(valid);
  for (unsigned long i = 1; i <= MOST_CANDIDATES; ++i) {
    const std::string candidate = i == 1 ? valid : fmt::format("{} {}{}", stem, i, extension);
    const fs::path path = *folder / candidate;
    // One byte past the largest text tells a longer file from an equal one.
    if (auto stored = read_head(path, MOST_BYTES + 1)) {
      if (*stored == text) return candidate;
      continue;
    }
    std::error_code unreadable;
    const auto status = fs::status(path, unreadable);
    if (!unreadable && fs::exists(status)) continue;  // there, but not readable
    if (auto written = api::client::write_atomic(path, text); !written)
      return std::unexpected(written.error().message());
    return candidate;
  }
  return std::unexpected(fmt::format("no free name for \"{}\" in the calibration library", valid));
}

std::vector<std::string> list() {
  std::vector<std::string> names;
  const auto folder = library_folder();
  if (!folder) return names;
  std::error_code ec;
  fs::directory_iterator it(*folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code status_error;
    if (!fs::is_regular_file(fs::status(it->path(), status_error)) || status_error) continue;
    std::string file = project::lossy_utf8(it->path().filename().native());
    if (file.starts_with('.')) continue;
    names.push_back(std::move(file));
  }
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(names.size());
  for (auto& n : names) keyed.emplace_back(project::lower(n), std::move(n));
  std::stable_sort(keyed.begin(), keyed.end(), [](auto& a, auto& b) { return a.first < b.first; });
  names.clear();
  for (auto& [key, n] : keyed) names.push_back(std::move(n));
  return names;
}

}  // namespace engine::miccal
