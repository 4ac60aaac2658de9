#pragma once
// The "vexa" scheme's request handler: the index page and the page's synchronous events.
#include <string_view>

#include "shell/toolkit_types.hpp"

namespace vexa_desktop::webview {
class WebviewInstance;
}

namespace vexa_desktop::protocol {

enum class Route { index, file_dialog, events, file };

// "/" exactly is the index; the special routes match with any slashes around them; a query
// never takes part.
Route route_of(std::string_view path);

void desktop_handler(WebKitURISchemeRequest* request, webview::WebviewInstance& window);

}  // namespace vexa_desktop::protocol
