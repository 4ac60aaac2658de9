#pragma once
// The shared style sheets, in the order the page links them (a later sheet wins at equal
// specificity), and the Inter type face they set.
#include <array>

#include "shared-ui/src/asset.hpp"

namespace shared_ui::app_styles {

// main, light, dark, button, tooltip, cuetext, grid, stepper, dropdown, slider, meter, cuelist,
// focus_overlay, edit_cue_text, alert, waveform, tabs, popup_button, context_menu,
// notifications, eq_editor, window_overlay. cuetext, cuelist, edit_cue_text and waveform style
// nothing of this program and are empty.
extern const std::array<Asset, 22> ALL_CSS;

// fonts/InterVariable.woff2: Inter, weights 100 to 900 in one variable face.
extern const Asset INTER_FONT;

}  // namespace shared_ui::app_styles
