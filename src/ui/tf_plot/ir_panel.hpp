#pragma once
// The impulse-response panel: time and level grid with labels, arrival markers and the
// distortion products. The curve is the empty "tf-ir" path that new frames fill.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "src/engine/tf/records.hpp"
#include "vdom/callback.hpp"
#include "vdom/node.hpp"

namespace ui::tf_plot {

struct IrPanelProps {
  std::vector<engine::tf::Arrival> arrivals;             // ms after the direct sound, dB below the strongest
  std::vector<std::pair<std::uint8_t, float>> ir_marks;  // (harmonic, dB relative to the direct sound)
  vdom::Callback<void(std::optional<std::size_t>)> on_arrival{};  // the hovered arrival, or none
  float ir_span = 0;                                              // ms: the view runs from -2 ms to here
  friend bool operator==(const IrPanelProps&, const IrPanelProps&) = default;
};

vdom::Node IrPanel(const IrPanelProps& props);

}  // namespace ui::tf_plot
