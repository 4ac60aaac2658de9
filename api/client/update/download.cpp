/*
 * Downloads an update and puts it in a folder under its final name. The manifest is verified
 * before the request and the received bytes after it, and only then does anything reach the disk.
 * The file is written in a private staging folder and renamed into place, so the final name never
 * shows a half-written file. The choice of a default downloads folder is separate, and the caller
 * passes the folder in.
 */
#include "api/client/update/download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <system_error>

#include "api/client/http.hpp"
#include "api/client/update/check.hpp"
#include "api/client/update/verify.hpp"
#include "api/client/write_atomic.hpp"
#include "api/digest.hpp"
#include "api/key.hpp"

namespace api::client::update {

namespace {

namespace fs = std::filesystem;

std::string system_error_text(int error) { return std::error_code(error, std::system_category()).message(); }

// "$HOME/..." or an absolute path, in double quotes, as xdg-user-dirs writes the line.
std::optional<fs::path> download_dir_entry(const fs::path& user_dirs, const fs::path& home) {
  std::ifstream file(user_dirs);
  constexpr std::string_view key = "XDG_DOWNLOAD_DIR=\"";
  for (std::string line; std::getline(file, line);) {
    std::string_view rest(line);
    if (!rest.starts_with(key) || !rest.ends_with('"')) continue;
    rest = rest.substr(key.size(), rest.size() - key.size() - 1);
    // Dropping all six characters of "$HOME/" matters: a remainder starting with '/' would be
    // absolute and replace home when joined. "$HOME/Downloads" thus becomes Downloads inside home.
    if (rest.starts_with("$HOME/")) return home / rest.substr(6);
    if (rest.starts_with('/')) return fs::path(rest);
  }
  return std::nullopt;
}

// A new folder of this user only, named after the product and 8 random bytes, in `parent`.
std::expected<fs::path, std::string> private_folder(const fs::path& parent, std::string_view product_id) {
  std::array<std::uint8_t, 8> suffix{};
  if (auto filled = random_bytes(suffix); !filled) return std::unexpected(filled.error());
  fs::path folder = parent / fmt::format("{}-dl-{}", product_id, hex(suffix));
  // mkdir fails if the name already exists, so a folder or link put there by someone else is not
  // taken over.
  if (::mkdir(folder.c_str(), 0700) != 0) return std::unexpected(system_error_text(errno));
  return folder;
}

// Flushes the directory entry so that the rename survives a crash. Errors are ignored because the
// file is already in place under its name.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::expected<fs::path, std::string> store(std::string_view bytes, const fs::path& folder, const std::string& name,
                                           std::string_view product_id) {
  // Staging sits inside the destination folder to stay on the same file system, as rename cannot
  // cross from one to another.
  auto staging = private_folder(folder, product_id);
  if (!staging) return std::unexpected(staging.error());
  const fs::path target = folder / name;
  std::expected<fs::path, std::string> result = target;
  if (auto written = write_atomic(*staging / name, bytes); !written) {
    result = std::unexpected(written.error().message());
  } else if (::rename((*staging / name).c_str(), target.c_str()) != 0) {
    result = std::unexpected(system_error_text(errno));
  } else {
    sync_folder(folder);
  }
  std::error_code ignored;
  // Runs after success and failure alike: it removes the emptied folder or whatever a failed step
  // left, without changing the result.
  fs::remove_all(*staging, ignored);
  return result;
}

}  // namespace

std::optional<fs::path> downloads_folder() {
  const auto home = home_folder();
  if (!home) return std::nullopt;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const fs::path config = xdg != nullptr && *xdg != '\0' ? fs::path(xdg) : *home / ".config";
  std::error_code ec;
  // An entry that names no existing folder is passed over, and the home folder is returned
  // instead.
  if (auto entry = download_dir_entry(config / "user-dirs.dirs", *home); entry && fs::is_directory(*entry, ec))
    return entry;
  return home;
}

std::expected<fs::path, std::string> download(const Product& product, const UpdateInfo& info, const fs::path& folder,
                                              std::string_view release_key) {
  // Refused answers fetch nothing: only a signed manifest's size is worth reading.
  if (auto answer = verify_answer(info, product, release_key); !answer) return std::unexpected(answer.error());
  const std::string url = fmt::format("{}/api/download/{}/{}/{}", product.server_url(), name(product.platform),
                                      info.version_display, info.filename);
  // The body reader computes limit + 1, which would wrap to 0 at SIZE_MAX, so the limit stays one
  // below that.
  const std::size_t limit = info.size < SIZE_MAX ? static_cast<std::size_t>(info.size) : SIZE_MAX - 1;
  auto response = download_http().get(url, limit);
  if (!response) return std::unexpected(response.error());
  if (response->status >= 400 && response->status <= 599) return std::unexpected(status_error(response->status));
  // A declared length that is too large stops reading before the body, so this gives the clearer
  // error. Without the header, the check of the bytes below decides.
  if (const auto declared = response->header("Content-Length"); declared && *declared != std::to_string(info.size))
    return std::unexpected("update size mismatch");
  const auto* data = reinterpret_cast<const std::uint8_t*>(response->body.data());
  auto name = verify(info, std::span(data, response->body.size()), product, release_key);
  if (!name) return std::unexpected(name.error());
  // The name comes from the verification's result, not straight from the manifest.
  return store(response->body, folder, *name, product.id);
}

}  // namespace api::client::update
