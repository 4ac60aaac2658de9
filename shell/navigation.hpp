#pragma once
// Where the page may take the web view: its own page once per load; web and mail links to
// the system's browser instead of the window; nowhere else.
#include <atomic>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace vexa_desktop::webview {

enum class Navigation { allow, refuse, open_in_browser };

// `page_loaded` is the window's guard: the first navigation to the shell's page sets it and
// passes, later ones are refused until the web content ends and clears it.
Navigation navigation_for(std::string_view url, std::atomic<bool>& page_loaded);

// True for the links the browser may have: http, https and mailto.
bool is_browser_link(std::string_view url);

// Opens a link in the system's default browser (the launcher in use); anything but a
// browser link is refused. A failure is logged as "Failed to open URL: {}".
void open_in_browser(const std::string& url);

// The launcher: the system's by default; tests put their own.
using BrowserLauncher = std::function<std::expected<void, std::string>(const std::string& url)>;
void set_browser_launcher(BrowserLauncher launcher);

}  // namespace vexa_desktop::webview
