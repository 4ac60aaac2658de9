#pragma once
// The filter drop-down of a strip card: one option per kind and slope, and reading a chosen
// option back into a filter.
#include <string>
#include <vector>

#include "shared-ui/src/components/dropdown.hpp"
#include "src/engine/design/filter.hpp"

namespace ui::main_window {

// The options of the high-pass (`is_lp` false) or the low-pass filter, as (value, label).
std::vector<shared_ui::components::dropdown::Choice> filter_options(bool is_lp);

// The option value a filter shows: its kind's short name and its slope.
std::string filter_value(const engine::design::Filter& filter);

// Sets kind and slope from an option value: an unknown code keeps the kind, a slope that
// cannot be read as 0..255 gives 24.
void choose_filter(engine::design::Filter& filter, const std::string& value);

}  // namespace ui::main_window
