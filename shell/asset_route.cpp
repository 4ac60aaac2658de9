/*
 * Answers a request for an asset with a status, a type and the file's bytes. serve_asset strips
 * the prefix, decodes and checks the name, resolves it inside the folder, then opens, measures and
 * reads the file, and picks the content type last, since that may need the bytes. Names that are
 * refused or lead elsewhere get 404; a file that is found but cannot be opened, measured or read
 * in full, or is too big, gets 500.
 */
#include "shell/asset_route.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <optional>
#include <system_error>

#include "shell/log.hpp"
#include "shell/mime.hpp"

namespace vexa_desktop::protocol {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view prefix = "/assets/";
constexpr std::size_t sniffed_bytes = 8192;

FileAnswer not_found() { return {404, "", "Not Found"}; }
FileAnswer failed() { return {500, "", "Failed to serve asset"}; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One pass of percent-decoding; a broken escape gives none.
std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must exist: "a%4" fails here, while "a%41" passes and gives "aA".
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hex_digit(text[i + 1]), low = hex_digit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    // Decoded text is not read again, so "%252e" gives "%2e" and not ".".
    i += 2;
  }
  return out;
}

// Takes the decoded name, so "%2e%2e" and "%2F" are refused like their plain forms.
bool acceptable_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length keeps the NUL in the set; without it the literal would end there.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) return false;
  return g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr);
}

// The table's type for the extensions it knows (a sheet must be text/css, or the page
// refuses it); otherwise the file's signature; otherwise octet-stream.
std::string content_type(const fs::path& file, std::string_view bytes) {
  auto extension = extension_of(file);
  if (extension == "svg") return "image/svg+xml";
  if (extension) {
    if (auto known = known_mime(*extension)) return std::string(*known);
  }
  // Only the first 8192 bytes are looked at. An uncertain or generic guess is replaced by the
  // fallback type below.
  gboolean uncertain = FALSE;
  gchar* guessed = g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(bytes.data()),
                                        std::min(bytes.size(), sniffed_bytes), &uncertain);
  gchar* mime = guessed ? g_content_type_get_mime_type(guessed) : nullptr;
  std::string type = mime ? mime : "";
  g_free(mime);
  g_free(guessed);
  if (uncertain || type.empty() || type == "text/plain" || type == "application/octet-stream" ||
      type == "application/x-zerosize") {
    return std::string(mime_from_extension(std::nullopt));
  }
  return type;
}

}  // namespace

const fs::path& asset_folder() {
  // A static's initializer runs once, even when several threads call first.
  static const fs::path folder = [] {
    std::error_code error;
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    fs::path beside = executable.parent_path() / "assets";
    fs::path chosen = fs::is_directory(beside, error)
                          ? beside
                          : executable.parent_path() / ".." / "share" / "korvane" / "assets";
    fs::path canonical = fs::canonical(chosen, error);
    if (error) {
      logs::protocol.warn(fmt::format("no asset folder at {}: {}", chosen.string(), error.message()));
      // The unresolved path is still usable: serve_asset resolves the folder on each request and
      // answers 404 while it is missing.
      return chosen.lexically_normal();
    }
    return canonical;
  }();
  return folder;
}

FileAnswer serve_asset(const fs::path& folder, std::string_view path) {
  if (!path.starts_with(prefix)) return not_found();
  auto name = percent_decoded(path.substr(prefix.size()));
  if (!name || !acceptable_name(*name)) return not_found();

  // A link may stand in the folder, but what it resolves to must lie directly inside it.
  std::error_code error;
  // The root is resolved as well, because the comparison below only holds between two canonical
  // paths.
  fs::path root = fs::canonical(folder, error);
  if (error) return not_found();
  fs::path file = fs::canonical(root / *name, error);
  if (error || file.parent_path() != root) return not_found();

  // The path is already resolved, so a link found here was put in place since; O_NOFOLLOW makes
  // the open fail on it.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? not_found() : failed();
  // Closes the descriptor on every return below.
  struct CloseFd {
    int fd;
    ~CloseFd() { ::close(fd); }
  } closing{fd};
  struct stat info {};
  // Asks the open descriptor, not the path, so type and size belong to the very file that is read.
  if (::fstat(fd, &info) != 0) return failed();
  if (!S_ISREG(info.st_mode)) return not_found();
  if (static_cast<std::uintmax_t>(info.st_size) > max_asset_bytes) {
    logs::protocol.error(
        fmt::format("asset {} is over {} bytes, not served", file.string(), max_asset_bytes));
    return failed();
  }
  std::string body(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < body.size()) {
    ssize_t n = ::read(fd, body.data() + done, body.size() - done);
    // A signal may interrupt a read before any byte arrives; it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before its measured size, so a file cut short meanwhile is
    // answered with 500 rather than padded with NULs.
    if (n <= 0) return failed();
    done += static_cast<std::size_t>(n);
  }
  std::string type = content_type(file, body);
  return {200, std::move(type), std::move(body)};
}

}  // namespace vexa_desktop::protocol
