#include "shell/navigation.hpp"

namespace vexa_desktop::webview {

Navigation navigation_for(std::string_view url, std::atomic<bool>& page_loaded) {
  if (url.starts_with("vexa://") || url.starts_with("http://vexa.") || url.starts_with("https://vexa.")) {
    return page_loaded.exchange(true) ? Navigation::refuse : Navigation::allow;
  }
  if (url.starts_with("http://") || url.starts_with("https://") || url.starts_with("mailto:")) {
    return Navigation::open_in_browser;
  }
  return Navigation::allow;
}

}  // namespace vexa_desktop::webview
