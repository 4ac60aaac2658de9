#pragma once
// Values the areas share, computed once at the top of each render.
#include <cstdint>
#include <string>
#include <vector>

#include "shared-ui/src/components/dropdown.hpp"
#include "src/engine/settings/engine_settings.hpp"
#include "src/engine/wire/audio_device.hpp"
#include "src/engine/settings/settings.hpp"
#include "src/ui/link/link_state.hpp"

namespace ui::main_window {

struct RenderValues {
  bool spl = false;        // the engine shows the sound level view
  bool connected = false;  // the link is Connected
  engine::settings::Settings prefs;  // the preferences as this render shows them
  bool left_shown = false;
  std::string left_width_style;  // the pane's whole inline style; empty: the sheet's width
  std::string right_width_style;
  std::string root_class;
  // The Config cards' device choices.
  std::vector<shared_ui::components::dropdown::Choice> driver_options;
  std::vector<shared_ui::components::dropdown::Choice> channel_options;  // of the view's input device
  std::uint64_t out_channel_count = 2;  // the Generator's channel rows
  friend bool operator==(const RenderValues&, const RenderValues&) = default;
};

// "width: <w>px" with the width's shortest form when it is above 0; otherwise empty.
std::string width_style(float width);

RenderValues render_values(engine::settings::View view, const ui::link::Link& link,
                           engine::settings::Settings prefs, bool resizing);

}  // namespace ui::main_window
