#pragma once
// The content type of a file from its name: what the page is told a chosen or dropped file
// is, and what a served asset is when its extension says.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vexa_desktop {

// The part of the last component after its last "."; none for a component without one,
// one whose only "." leads it, "..", or an extension that is not UTF-8.
std::optional<std::string> extension_of(const std::filesystem::path& path);

// The table's type for an extension it lists.
std::optional<std::string_view> known_mime(std::string_view extension);

// "application/octet-stream" for no extension and for one outside the table: a file of a
// kind we do not know is never presented as a page.
std::string_view mime_from_extension(std::optional<std::string_view> extension);

inline std::string_view mime_of(const std::filesystem::path& path) {
  auto extension = extension_of(path);
  return mime_from_extension(extension ? std::optional<std::string_view>(*extension) : std::nullopt);
}

}  // namespace vexa_desktop
