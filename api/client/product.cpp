/*
 * Holds this product's fixed record and works out its configuration folder and update address from
 * the environment. Empty HOME and XDG_CONFIG_HOME values count as unset, so lookups move on to the
 * next source. Nothing is cached: each call reads the environment again, and config_dir also
 * creates the folder if it is absent.
 */
#include "api/client/product.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "api/client/build_time.hpp"

namespace api::client {

const Product product{
    .name = "Korvane",
    .id = "korvane",
    .server_env = "KORVANE_SERVER_URL",
    .config_name = "korvane",
    .version_display = KORVANE_VERSION_DISPLAY,
    .version_epoch = KORVANE_VERSION_EPOCH,
    .platform = Platform::korvane_linux,
};

namespace {

constexpr std::string_view qualifier = "org";
constexpr std::string_view organisation = "korvane";
constexpr std::string_view service_address = "https://updates.korvane.org";

// qualifier.organisation.application, leaving out empty parts with their dot.
std::string folder_identifier(std::string_view application) {
  // Spaces become hyphens in the application part, so "My App" would give "org.korvane.My-App".
  std::string app(application);
  for (char& c : app) {
    if (c == ' ') c = '-';
  }
  std::string id;
  for (std::string_view part : {qualifier, organisation, std::string_view(app)}) {
    if (part.empty()) continue;
    if (!id.empty()) id += '.';
    id += part;
  }
  return id;
}

const char* non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t len;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07;
    } else {
      return false;
    }
    // This bound has to be checked before the loop reads the continuation bytes, or a sequence cut
    // off at the end would be read past the text.
    if (i + len > text.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

}  // namespace

std::optional<std::filesystem::path> home_folder() {
  if (const char* home = non_empty_env("HOME")) return std::filesystem::path(home);

  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // The strings of the account entry are stored in this buffer, so it has to live until pw_dir has
  // been copied into the returned path. 512 serves when the system suggests no size.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 512);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0) return std::nullopt;
  if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> Product::config_dir() const {
  std::filesystem::path base;
  if (const char* xdg = non_empty_env("XDG_CONFIG_HOME")) {
    base = xdg;
  } else if (auto home = home_folder()) {
    base = *home / ".config";
  } else {
    return std::nullopt;
  }
  auto dir = base / folder_identifier(config_name);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // create_directories reports success for an existing non-folder on some paths.
  if (ec || !std::filesystem::is_directory(dir, ec)) return std::nullopt;
  return dir;
}

std::string Product::server_url() const {
  // A string_view need not end in a null character, which getenv requires, hence the copy.
  const std::string env(server_env);
  if (const char* value = std::getenv(env.c_str()); value != nullptr && valid_utf8(value)) { return value; }
  return std::string(service_address);
}

}  // namespace api::client
