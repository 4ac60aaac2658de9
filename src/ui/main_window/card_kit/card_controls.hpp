#pragma once
// The shared drop-down and stepper as the cards use them.
#include <cstdint>
#include <string>
#include <vector>

#include "shared-ui/src/components/dropdown.hpp"
#include "vdom/callback.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

// A drop-down; `fill` (the default) stretches it over its row.
vdom::Node dropdown(std::vector<shared_ui::components::dropdown::Choice> options, std::string value,
                    const shared_ui::components::dropdown::ChangeCallback& onchange, bool fill = true);
// A stepper; `fill` stretches it over a grid cell.
vdom::Node stepper(double value, double step, std::uint16_t decimals, bool disabled,
                   const vdom::Callback<void(double)>& onchange, bool fill = false);
// A labelled row holding one enabled stepper.
vdom::Node stepper_row(std::string label, double value, double step, std::uint16_t decimals,
                       const vdom::Callback<void(double)>& onchange);

}  // namespace ui::main_window
