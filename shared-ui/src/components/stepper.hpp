#pragma once
// The shared number field with a minus button on its left and a plus button on its right.
// It reports committed numbers and shows whatever value its owner passes back.
#include <atomic>
#include <cstdint>
#include <string>

#include "vdom/callback.hpp"
#include "vdom/node.hpp"

namespace shared_ui::components::stepper {

struct default_stepperPropsBuilder;

struct default_stepperProps {
  double value = 0;
  double step = 0;
  bool disabled = false;  // empty, disabled field; the buttons report nothing
  vdom::Callback<void(double)> onchange;
  std::uint16_t decimals = 0;  // digits after the point before trailing zeros go
  bool fill = false;
  bool operator==(const default_stepperProps&) const = default;

  static default_stepperPropsBuilder builder();
};

struct default_stepperPropsBuilder {
  default_stepperProps props;
  default_stepperPropsBuilder& value(double v) { return props.value = v, *this; }
  default_stepperPropsBuilder& step(double v) { return props.step = v, *this; }
  default_stepperPropsBuilder& disabled(bool v) { return props.disabled = v, *this; }
  default_stepperPropsBuilder& onchange(vdom::Callback<void(double)> v) {
    return props.onchange = std::move(v), *this;
  }
  default_stepperPropsBuilder& decimals(std::uint16_t v) { return props.decimals = v, *this; }
  default_stepperPropsBuilder& fill(bool v) { return props.fill = v, *this; }
  default_stepperProps build() const { return props; }
};

inline default_stepperPropsBuilder default_stepperProps::builder() { return {}; }

vdom::Node default_stepper(const default_stepperProps& props);

// Ids "stepper-input-0", "stepper-input-1", ... in creation order, never reused.
extern std::atomic<std::uint64_t> stepper_counter;

// What the field shows for a value: `decimals` digits, trailing zeros and point removed,
// "-0" as "0"; empty when disabled.
std::string value_text(double value, std::uint16_t decimals, bool disabled);

}  // namespace shared_ui::components::stepper
