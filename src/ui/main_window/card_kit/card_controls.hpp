#pragma once
// The shared drop-down and stepper as the cards use them.
#include <string>
#include <vector>

#include "shared-ui/src/components/dropdown.hpp"
#include "vdom/callback.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

// A drop-down stretched over its row.
vdom::Node dropdown(std::vector<shared_ui::components::dropdown::Choice> options, std::string value,
                    const shared_ui::components::dropdown::ChangeCallback& onchange);
vdom::Node stepper(double value, double step, std::uint16_t decimals, bool disabled,
                   const vdom::Callback<void(double)>& onchange);

}  // namespace ui::main_window
