/*
 * Sorts a URL into allow, refuse or open in the browser, and sends browser links through a
 * replaceable launcher guarded by a mutex.
 */
#include "shell/navigation.hpp"

#include <fmt/format.h>
#include <gio/gio.h>

#include <mutex>

#include "shell/log.hpp"

namespace vexa_desktop::webview {

namespace {

std::expected<void, std::string> system_launcher(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return std::unexpected(text);
}

std::mutex launcher_lock;
// Callers hold launcher_lock for as long as they use the returned reference.
BrowserLauncher& launcher() {
  static BrowserLauncher current = system_launcher;
  return current;
}

}  // namespace

bool is_browser_link(std::string_view url) {
  return url.starts_with("http://") || url.starts_with("https://") || url.starts_with("mailto:");
}

Navigation navigation_for(std::string_view url, std::atomic<bool>& page_loaded) {
  // Tested before the browser links, because the http and https forms would match there too and
  // leave the window.
  if (url.starts_with("vexa://") || url.starts_with("http://vexa.") || url.starts_with("https://vexa.")) {
    // The exchange reads and sets the guard in one step: the first call gets false and is allowed,
    // the next gets true and is refused.
    return page_loaded.exchange(true) ? Navigation::refuse : Navigation::allow;
  }
  return is_browser_link(url) ? Navigation::open_in_browser : Navigation::refuse;
}

void open_in_browser(const std::string& url) {
  std::expected<void, std::string> opened = std::unexpected("not a web or mail link");
  if (is_browser_link(url)) {
    // Copied under the lock but called outside it, so a slow launch does not block
    // set_browser_launcher.
    BrowserLauncher open;
    {
      std::lock_guard lock(launcher_lock);
      open = launcher();
    }
    opened = open(url);
  }
  if (!opened) logs::webview.error(fmt::format("Failed to open URL: {}", opened.error()));
}

void set_browser_launcher(BrowserLauncher l) {
  std::lock_guard lock(launcher_lock);
  // An empty function restores the system launcher.
  launcher() = l ? std::move(l) : system_launcher;
}

}  // namespace vexa_desktop::webview
