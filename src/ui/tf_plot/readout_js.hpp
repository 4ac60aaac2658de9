#pragma once
// The plot read-out page script as built into the program, with its four constants unfilled.
#include <string_view>

namespace ui::tf_plot {

extern const std::string_view readout_js;

}  // namespace ui::tf_plot
