#pragma once
// The page files: which file a request path names, and the answer that serves it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace web {

// One HTTP answer, before it meets the connection.
struct Reply {
  unsigned status = 200;
  std::string content_type;
  std::optional<std::string> cache_control;
  std::string body;
};

inline constexpr std::string_view NO_PAGE = "This build has no web remote";
inline constexpr std::string_view TEXT_PLAIN = "text/plain; charset=utf-8";
inline constexpr std::string_view TEXT_HTML = "text/html; charset=utf-8";

// By the text after the last "." (exact case); "application/octet-stream" for others.
std::string_view content_type(std::string_view relative);

// A year without revalidation for content-hashed assets ("assets/" holding "-vxh"), else "no-cache".
std::string_view cache_control(std::string_view relative);

// The path below the page folder that a request target names ("index.html" for "/"), or none
// when a ".." component or a leading "." component would leave the folder. The query is
// ignored; nothing is percent-decoded.
std::optional<std::string> relative_path(std::string_view target);

// Reads the file a request target names below `page_dir` (blocking); a path of no file
// whose last segment has no "." gets the page itself, so the page's own paths survive a reload.
Reply file_reply(const std::optional<std::filesystem::path>& page_dir, std::string_view target);

}  // namespace web
