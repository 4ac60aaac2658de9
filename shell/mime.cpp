/*
 * Finds a file's content type in a fixed table by the text after the last dot of its name. The
 * match is exact and case-sensitive: "html" is found, while "HTML" falls back to octet-stream.
 */
#include "shell/mime.hpp"

#include <glib.h>

#include <array>
#include <utility>

namespace vexa_desktop {

namespace {

constexpr std::string_view octet_stream = "application/octet-stream";

// Keep the size equal to the rows: a larger one leaves empty pairs, which the empty extension of
// "notes." would match.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> types{{
    {"bin", octet_stream},
    {"css", "text/css; charset=utf-8"},
    {"csv", "text/csv"},
    {"html", "text/html; charset=utf-8"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"json", "application/json; charset=utf-8"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml; charset=utf-8"},
}};

}  // namespace

std::optional<std::string> extension_of(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  // "a.tar.bin" gives "bin" and ".css" gives none. In ".." the last dot is at index 1, so it needs
  // its own test.
  if (dot == std::string::npos || dot == 0 || name == "..") return std::nullopt;
  std::string extension = name.substr(dot + 1);
  if (!g_utf8_validate(extension.data(), static_cast<gssize>(extension.size()), nullptr)) return std::nullopt;
  return extension;
}

std::optional<std::string_view> known_mime(std::string_view extension) {
  for (const auto& [known, type] : types)
    if (known == extension) return type;
  return std::nullopt;
}

std::string_view mime_from_extension(std::optional<std::string_view> extension) {
  if (!extension) return octet_stream;
  return known_mime(*extension).value_or(octet_stream);
}

}  // namespace vexa_desktop
