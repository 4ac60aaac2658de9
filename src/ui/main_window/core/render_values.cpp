/*
 * Derives the values one render shares from the view, the link and the preferences; the device
 * choices keep their defaults here.
 */
#include "src/ui/main_window/core/render_values.hpp"

#include <fmt/format.h>

namespace ui::main_window {

// A NaN width fails the comparison too and gives the empty string.
std::string width_style(float width) { return width > 0 ? fmt::format("width: {}px", width) : std::string(); }

RenderValues render_values(engine::settings::View view, const ui::link::Link& link,
                           engine::settings::Settings prefs, bool resizing) {
  RenderValues v;
  v.spl = view == engine::settings::View::Spl;
  v.connected = std::holds_alternative<ui::link::link_state::Connected>(link);
  v.left_shown = prefs.left_pane && !v.spl;
  v.left_width_style = width_style(prefs.left_width);
  v.right_width_style = width_style(prefs.right_width);
  v.root_class = resizing ? "kv-container resizing" : "kv-container";
  // Moved last, because the lines above still read prefs.
  v.prefs = std::move(prefs);
  return v;
}

}  // namespace ui::main_window
