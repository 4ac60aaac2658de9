#pragma once
// Files of the "vexa" scheme: only "/assets/<name>", read from the asset folder, which is
// fixed when the process starts. Anything else, or anything that would leave the folder,
// is not found.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vexa_desktop::protocol {

// An asset of a few MiB at most is what the page loads; anything bigger is not ours.
inline constexpr std::size_t max_asset_bytes = 32u << 20;

// `assets/` beside the executable (the build tree), else `../share/korvane/assets` from the
// executable's folder (an installed tree); resolved once.
const std::filesystem::path& asset_folder();

struct FileAnswer {
  int status = 404;
  std::string content_type;  // empty for the failures
  std::string body;
};

// The answer to a request of `path` (the URI's path, still percent-encoded, without its
// query). The name is decoded once; NUL, "/", "\\", "." and ".." names are refused; the
// resolved file must be a regular file directly inside `folder`.
FileAnswer serve_asset(const std::filesystem::path& folder, std::string_view path);

}  // namespace vexa_desktop::protocol
