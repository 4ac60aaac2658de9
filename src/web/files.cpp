/*
 * Answers a request target with a Reply read from the page folder. file_reply has relative_path
 * vet the target, reads the named file whole, and labels it by its relative path; a miss ends in
 * index.html or a 404. No file text is kept between calls, so each request reads the disk again,
 * and a file that cannot be opened or read counts as missing.
 */
#include "src/web/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <utility>

#include "src/web/fd.hpp"

namespace web {

namespace {

struct Extension {
  std::string_view extension;
  std::string_view type;
};

constexpr std::array<Extension, 10> TYPES{{
    {"js", "application/javascript"},
    {"mjs", "application/javascript"},
    {"css", "text/css"},
    {"html", TEXT_HTML},
    {"json", "application/json"},
    {"wasm", "application/wasm"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"ttf", "font/ttf"},
    {"woff2", "font/woff2"},
}};

// The whole regular file, or none.
std::optional<std::string> read_whole(const std::filesystem::path& path) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  std::optional<std::string> bytes;
  struct stat info {};
  // Opening a folder read-only succeeds, so the type is checked on the open descriptor: a target
  // such as "/assets" gives none here.
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode)) {
    std::string text;
    // Taken whole before reading: a file larger than the memory left fails here, holding
    // nothing, instead of after its text has taken the rest of the process's memory.
    text.reserve(static_cast<std::size_t>(info.st_size));
    std::array<char, 65536> chunk;
    for (;;) {
      const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      if (n == 0) {
        // Set only at end of file, so a read error midway gives none instead of a cut-off text,
        // while an empty file gives an empty string.
        bytes = std::move(text);
        break;
      }
      text.append(chunk.data(), static_cast<std::size_t>(n));
    }
  }
  return bytes;
}

Reply no_page() { return {404, std::string(TEXT_PLAIN), std::nullopt, std::string(NO_PAGE)}; }

}  // namespace

std::string_view content_type(std::string_view relative) {
  // The last dot of the whole path counts, even one in a folder name: "v1.2/readme" looks up
  // "2/readme", which matches no entry.
  const auto dot = relative.rfind('.');
  if (dot != std::string_view::npos) {
    for (const auto& [extension, type] : TYPES) {
      if (relative.substr(dot + 1) == extension) return type;
    }
  }
  return "application/octet-stream";
}

std::string_view cache_control(std::string_view relative) {
  if (relative.starts_with("assets/") && relative.find("-vxh") != std::string_view::npos) {
    return "public, max-age=31536000, immutable";
  }
  return "no-cache";
}

std::optional<std::string> relative_path(std::string_view target) {
  std::string_view path = target.substr(0, target.find('?'));
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty()) return "index.html";
  // True until a component other than "" and "." has passed, so "./a" is refused but "a/./b" is
  // kept as written.
  bool first = true;
  for (std::size_t begin = 0; begin <= path.size();) {
    const auto end = std::min(path.find('/', begin), path.size());
    const std::string_view component = path.substr(begin, end - begin);
    if (component == ".." || (first && component == ".")) return std::nullopt;
    if (!component.empty() && component != ".") first = false;
    begin = end + 1;
  }
  return std::string(path);
}

Reply file_reply(const std::optional<std::filesystem::path>& page_dir, std::string_view target) {
  if (!page_dir) return no_page();
  const auto relative = relative_path(target);
  if (!relative) return {404, "", std::nullopt, ""};
  // The join relies on relative_path having removed the leading slashes: an absolute right-hand
  // side would replace the page folder.
  if (auto bytes = read_whole(*page_dir / *relative)) {
    return {200, std::string(content_type(*relative)), std::string(cache_control(*relative)),
            std::move(*bytes)};
  }
  const auto slash = relative->rfind('/');
  const std::string_view last = slash == std::string::npos ? std::string_view(*relative)
                                                           : std::string_view(*relative).substr(slash + 1);
  // A dot marks a missing file: "/assets/app.js" gets an empty 404, not HTML in place of a script,
  // while "/settings/view" goes on to index.html.
  if (last.find('.') != std::string_view::npos) return {404, "", std::nullopt, ""};
  if (auto index = read_whole(*page_dir / "index.html")) {
    return {200, std::string(TEXT_HTML), "no-cache", std::move(*index)};
  }
  return no_page();
}

}  // namespace web
