/*
 * Adapts the shared drop-down and stepper to the cards by filling in their props from plain
 * arguments. The current value goes in and changes come back through `onchange`; no value is kept
 * here between calls, so the caller owns it and passes the new one on the next build. stepper_row
 * joins the stepper to the labelled row of the card frame.
 */
#include "src/ui/main_window/card_kit/card_controls.hpp"

#include "shared-ui/src/components/stepper.hpp"
#include "src/ui/main_window/card_kit/card.hpp"
#include "vdom/html.hpp"

namespace ui::main_window {

vdom::Node dropdown(std::vector<shared_ui::components::dropdown::Choice> options, std::string value,
                    const shared_ui::components::dropdown::ChangeCallback& onchange, bool fill) {
  namespace dd = shared_ui::components::dropdown;
  return vdom::component(dd::dropdown, dd::dropdownProps::builder()
                                           .options(std::move(options))
                                           .fill(fill)
                                           .value(value)
                                           .onchange(onchange)
                                           .build());
}

vdom::Node stepper(double value, double step, std::uint16_t decimals, bool disabled,
                   const vdom::Callback<void(double)>& onchange, bool fill) {
  namespace st = shared_ui::components::stepper;
  return vdom::component(st::default_stepper, st::default_stepperProps::builder()
                                                  .value(value)
                                                  .step(step)
                                                  .decimals(decimals)
                                                  .disabled(disabled)
                                                  .fill(fill)
                                                  .onchange(onchange)
                                                  .build());
}

// Goes through card_row, so the label also names the stepper; `fill` stays at its default, false.
vdom::Node stepper_row(std::string label, double value, double step, std::uint16_t decimals,
                       const vdom::Callback<void(double)>& onchange) {
  return card_row(std::move(label), stepper(value, step, decimals, false, onchange));
}

}  // namespace ui::main_window
