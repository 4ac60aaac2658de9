#pragma once
// The projects folder: `projects/<name>.kvproject` in the configuration folder, and set-aside
// projects in `projects/Recovered`, addressed as "Recovered/<name>". Names compare without
// regard to letter case, so a name finds the stored file whose name differs only in case.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine::project {

// The file of a project address. An existing file whose name matches without regard to case
// stands for the name, so saving "show" replaces "Show.kvproject" and opening "show" finds it.
std::expected<std::filesystem::path, std::string> path_of(std::string_view address);

// The stored projects in display order (by lower-case name), then "Recovered/" ones.
std::vector<std::string> list();

// The stored file in `folder` named `name` + ".kvproject", exactly or else without regard to
// case; none when there is no such file.
std::optional<std::filesystem::path> find_in(const std::filesystem::path& folder, std::string_view name);

// `base`, or `base` with " 2", " 3", ... (cut to 64 characters), under which `folder` holds
// no project, or holds exactly `bytes`; then the stored file's own name is given.
std::string free_name(const std::filesystem::path& folder, std::string_view base,
                      std::optional<std::span<const std::uint8_t>> bytes);

// Stores project bytes under a free name made from `wanted`; the same bytes under the same
// name are stored once. The name they are stored under, or the system's error text.
std::expected<std::string, std::string> import_in(const std::filesystem::path& folder,
                                                  std::string_view wanted,
                                                  std::span<const std::uint8_t> bytes);

}  // namespace engine::project
