#pragma once
// Where the page may take the web view: its own page once per load, web and mail links to
// the system's browser instead of the window, anything else as it asks.
#include <atomic>
#include <string_view>

namespace vexa_desktop::webview {

enum class Navigation { allow, refuse, open_in_browser };

// `page_loaded` is the window's guard: the first navigation to the shell's page sets it and
// passes, later ones are refused until the web content ends and clears it.
Navigation navigation_for(std::string_view url, std::atomic<bool>& page_loaded);

}  // namespace vexa_desktop::webview
