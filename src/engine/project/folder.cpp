/*
 * Maps project names to files in the projects folder and back. Lookups go through find_in(), which
 * ignores letter case, so opening, saving and importing agree on which file a name stands for. An
 * import picks its name with free_name() first and then writes, unless the same bytes are already
 * there.
 */
#include "src/engine/project/folder.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "api/client/product.hpp"
#include "api/client/write_atomic.hpp"
#include "src/engine/project/names.hpp"
#include "src/engine/trace/project_file.hpp"

namespace engine::project {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view extension = ".kvproject";
constexpr std::string_view recovered = "Recovered";

// Follows symbolic links, so a link to a missing file does not count as present. The kind of entry
// is not checked.
bool has_metadata(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// The stem of an entry named "<stem>.kvproject" (the last dot not its first character).
std::optional<std::string> project_stem(const std::string& file_name) {
  const std::size_t dot = file_name.rfind('.');
  // The ending is compared exactly, case included: "a.b.kvproject" gives "a.b", while ".kvproject"
  // and "a.KVPROJECT" give nothing.
  if (dot == std::string::npos || dot == 0 || file_name.compare(dot, std::string::npos, extension) != 0)
    return std::nullopt;
  return file_name.substr(0, dot);
}

// Names of the folder's project files in display order; unreadable entries are left out.
std::vector<std::string> stems_in(const fs::path& folder) {
  std::vector<std::pair<std::string, std::string>> found;  // (lower-case form, name)
  std::error_code ec;
  // The error code keeps a missing folder from throwing: the loop does not start and the list is
  // empty. An error on the way ends it with the names found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (auto stem = project_stem(it->path().filename().native())) {
      std::string name = lossy_utf8(*stem);
      found.emplace_back(lower(name), std::move(name));
    }
  }
  // Sorted by the lower-case form, so "alpha" comes before "Beta"; names equal in that form keep
  // the order of the listing.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (auto& [key, name] : found) out.push_back(std::move(name));
  return out;
}

fs::path file_of(const fs::path& folder, std::string_view name) {
  return folder / (std::string(name) + std::string(extension));
}

// Whether the file holds exactly `bytes`; a file that cannot be read does not.
bool holds(const fs::path& file, std::span<const std::uint8_t> bytes) {
  auto stored = trace::read_bytes(file);
  // With both ends given for each side, different lengths compare as unequal and nothing is read
  // past the shorter one.
  return stored && std::equal(stored->begin(), stored->end(), bytes.begin(), bytes.end());
}

}  // namespace

std::optional<fs::path> find_in(const fs::path& folder, std::string_view name) {
  fs::path exact = file_of(folder, name);
  // The exact spelling wins over other spellings and spares reading the folder.
  if (has_metadata(exact)) return exact;
  const std::string key = lower(name);
  std::optional<fs::path> match;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    auto stem = project_stem(it->path().filename().native());
    if (!stem || lower(lossy_utf8(*stem)) != key) continue;
    // Several spellings of one name: the first in byte order, whatever the listing order.
    if (!match || it->path() < *match) match = it->path();
  }
  return match;
}

std::expected<fs::path, std::string> path_of(std::string_view address) {
  auto config = api::client::product.config_dir();
  if (!config) return std::unexpected(std::string("no config folder"));
  fs::path folder = *config / "projects";
  std::string_view name = address;
  if (const std::size_t slash = address.find('/'); slash != std::string_view::npos) {
    // Only the part before the first slash may name a folder, and only this one. What follows
    // still has to pass project_name() before it becomes part of a path.
    if (address.substr(0, slash) != recovered)
      return std::unexpected("\"" + std::string(address) + "\" is not a project name");
    folder /= recovered;
    name = address.substr(slash + 1);
  }
  auto valid = project_name(name);
  if (!valid) return std::unexpected(std::move(valid.error()));
  // The stored spelling is preferred to the one asked for; a name with no file yet gives the path
  // where it would be created, so success does not mean the file exists.
  if (auto stored = find_in(folder, *valid)) return *stored;
  return file_of(folder, *valid);
}

std::vector<std::string> list() {
  auto config = api::client::product.config_dir();
  if (!config) return {};
  const fs::path folder = *config / "projects";
  std::vector<std::string> out = stems_in(folder);
  for (std::string& name : stems_in(folder / recovered)) out.push_back(std::string(recovered) + "/" + name);
  return out;
}

std::string free_name(const fs::path& folder, std::string_view base,
                      std::optional<std::span<const std::uint8_t>> bytes) {
  // Free: no file of the name in any letter case, or one that holds these very bytes.
  auto free_as = [&](const std::string& candidate) -> std::optional<std::string> {
    auto stored = find_in(folder, candidate);
    if (!stored) return candidate;
    // Gives the stored file's own spelling, so importing the same bytes as "show" beside
    // "Show.kvproject" answers "Show".
    if (bytes && holds(*stored, *bytes)) return lossy_utf8(*project_stem(stored->filename().native()));
    return std::nullopt;
  };
  if (auto name = free_as(std::string(base))) return *name;
  // Numbers start at 2, as the plain name counts as the first: with "Show" and "Show 2" taken by
  // other contents the answer is "Show 3". Each candidate gets the same test, so a numbered copy
  // with equal bytes is found again too.
  for (unsigned long i = 2;; ++i)
    if (auto name = free_as(numbered_name(base, i))) return *name;
}

std::expected<std::string, std::string> import_in(const fs::path& folder, std::string_view wanted,
                                                  std::span<const std::uint8_t> bytes) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  std::string name = free_name(folder, valid_name(wanted), bytes);
  const fs::path file = file_of(folder, name);
  // A file already there under this name was accepted by free_name() because it holds the same
  // bytes, so it is not written again.
  if (!has_metadata(file)) {
    auto written = api::client::write_atomic(file, std::as_bytes(bytes));
    if (!written) return std::unexpected(written.error().message());
  }
  return name;
}

}  // namespace engine::project
