#pragma once
// What the desktop page's head holds before the interface loads: the Inter face, the shared
// style sheets in cascade order, and the application's own sheet last.
#include <string>
#include <string_view>
#include <vector>

#include "shared-ui/src/asset.hpp"

namespace ui::main_window {

// korvane.css: the application's own style sheet.
extern const shared_ui::Asset APP_CSS;

// The head text for a font at `font_url` and the sheets at `sheet_urls`, in order.
std::string page_head(std::string_view font_url, const std::vector<std::string>& sheet_urls);

// The head of the desktop page: the shared font and sheets, then APP_CSS.
std::string page_head();

}  // namespace ui::main_window
