/*
 * Assembles the head's HTML as one string: a style element declaring the font face, then a link
 * for each sheet. The overload without arguments gathers the URLs and passes them to the other.
 */
#include "src/ui/main_window/startup/page_head.hpp"

#include <fmt/format.h>

#include "shared-ui/src/app_styles.hpp"

namespace ui::main_window {

namespace {

// "block": text waits for the face instead of showing in a fallback first.
constexpr std::string_view FONT_DISPLAY = "block";

}  // namespace

std::string page_head(std::string_view font_url, const std::vector<std::string>& sheet_urls) {
  // Doubled braces are fmt's escape for the literal ones CSS needs.
  std::string head = fmt::format(
      "<style>@font-face {{ font-family: 'Inter'; src: url('{}') format('woff2'); font-weight: 100 900; "
      "font-style: normal; font-display: {}; }}</style>",
      font_url, FONT_DISPLAY);
  for (const std::string& url : sheet_urls) head += fmt::format("<link rel=\"stylesheet\" href=\"{}\">", url);
  return head;
}

std::string page_head() {
  std::vector<std::string> sheets;
  for (const shared_ui::Asset& sheet : shared_ui::app_styles::ALL_CSS) sheets.push_back(sheet.url());
  // Added last, so its rules win over shared ones of equal specificity.
  sheets.push_back(APP_CSS.url());
  return page_head(shared_ui::app_styles::INTER_FONT.url(), sheets);
}

}  // namespace ui::main_window
