#pragma once
// The transfer-function plot: up to six stacked panels under the root "tf-plot", every curve an
// empty path whose data the frames loop sets later by id, without rendering again.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "src/engine/tf/records.hpp"
#include "src/ui/tf_plot/handles.hpp"
#include "src/ui/tf_plot/panels.hpp"
#include "vdom/callback.hpp"
#include "vdom/event.hpp"
#include "vdom/node.hpp"

namespace ui::tf_plot {

struct TfPlotProps {
  vdom::Callback<void(vdom::Event&)> on_context_menu;
  bool show_ir = false;
  bool show_coh = false;
  bool show_mag = false;
  bool show_phase = false;
  bool show_rta = false;
  bool show_reflect = false;
  float rta_top = 0;          // dB at the spectrum panel's top grid line
  std::string_view rta_unit;  // "dBFS", else dB SPL
  bool show_fill = false;
  std::vector<std::pair<std::uint8_t, float>> ir_marks;
  bool predicted = false;
  bool live = false;
  float shade_below = 0;                             // Hz: the magnitude and phase panels shade up to here
  std::vector<std::pair<float, float>> shade_bands;  // (low Hz, high Hz) shaded in the magnitude panel
  std::vector<engine::tf::Arrival> arrivals;
  float ir_span = 0;
  vdom::Callback<void(std::optional<std::size_t>)> on_arrival;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> stored;  // (key, colour)
  bool stored_seats = false;
  std::vector<std::uint32_t> xovers;  // colour of each crossover path
  std::vector<Handle> handles;
  vdom::Callback<void(std::size_t, float, float)> on_drag;
  vdom::Callback<void(std::size_t, float)> on_wheel;
  friend bool operator==(const TfPlotProps&, const TfPlotProps&) = default;
};

// The panels' fixed grid labels.
std::vector<GridLabel> mag_labels();
std::vector<GridLabel> phase_labels();
std::vector<GridLabel> coh_labels();
// From the spectrum panel's top level; none when it is not finite.
std::vector<GridLabel> spectrum_labels(float rta_top);
// x of the left shade for a frequency: 0 (none) at 20 Hz or less, 1000 at 20 kHz or more.
float shade_x(float hz);

vdom::Node tf_plot(const TfPlotProps& props);

}  // namespace ui::tf_plot
