/*
 * Turns the strip on show into plot handles, and turns drags and wheel moves back into edits of
 * the current strip. The two directions meet in a handle's position in the list: the place
 * eq_handles gives it is the index that drag_handle and wheel_handle receive, so the building
 * order and the index arithmetic must change together. Edits go through edit_and_predict, which
 * switches the Predicted view on when the edit reports a change.
 */
#include "src/ui/main_window/design/eq_handles.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "shared-ui/src/components/stepper.hpp"
#include "src/ui/main_window/design_views/band_edits.hpp"
#include "src/ui/main_window/design/predicted.hpp"
#include "src/ui/main_window/design/selection.hpp"
#include "src/ui/main_window/design_views/shaping_edits.hpp"

namespace ui::main_window {

namespace {

using engine::design::Source;
using engine::eqfit::Band;
using ui::tf_plot::Handle;
using ui::tf_plot::HandleShape;

constexpr float LOW_HZ = 20, HIGH_HZ = 20000;  // the knee list's outer edges
constexpr double Q_STEP = 1.02;  // the wheel scales Q by this per 4 pixels turned up
constexpr double PIXELS_PER_Q_STEP = 4;

// A band moved or wheeled is in use and back inside the ranges the handles may reach.
void hold_band(Band& band) {
  band.on = true;
  hold(band);
}

std::vector<Handle> band_handles(const Source& shown) {
  std::vector<Handle> out;
  out.reserve(shown.bands.size());
  for (std::size_t i = 0; i < shown.bands.size(); ++i) {
    const Band& b = shown.bands[i];
    out.push_back({.freq = b.hz,
                   .gain = b.gain_db,
                   .label = fmt::format("{}", i + 1),
                   .class_ = b.on && shown.peq ? "" : "off",
                   .title = fmt::format("Band {}: {} Hz {:+.1f} dB Q {:.1f}; drag to move, wheel for Q", i + 1,
                                        shared_ui::components::stepper::value_text(b.hz, BAND_HZ_DECIMALS, false),
                                        b.gain_db, b.q),
                   .shape = {HandleShape::Point{}}});
  }
  return out;
}

std::vector<Handle> shaping_handles(const engine::eqfit::Shaping& s) {
  // K knees split the range into K + 1 gain spans, so the edge list holds K + 2 entries. Knees at
  // 200 and 2000 Hz give edges 20, 200, 2000 and 20000: three gain handles followed by two knee
  // handles.
  const std::size_t knees = knee_count(s.model);
  std::vector<float> edges{LOW_HZ};
  for (std::size_t j = 0; j < knees; ++j) edges.push_back(s.hz[j]);
  edges.push_back(HIGH_HZ);
  std::vector<Handle> out;
  out.reserve(2 * knees + 1);
  // The square root of the product is the midpoint on a logarithmic scale: between 200 and 2000 Hz
  // the handle stands near 632 Hz, not at 1100.
  for (std::size_t i = 0; i <= knees; ++i)
    out.push_back({.freq = std::sqrt(edges[i] * edges[i + 1]),
                   .gain = s.gain_db[i],
                   .label = "",
                   .class_ = s.on ? "shaping" : "shaping off",
                   .title = fmt::format("Gain {}: {:+.1f} dB; drag up or down", i + 1, s.gain_db[i]),
                   .shape = {HandleShape::Horizontal{edges[i], edges[i + 1]}}});
  // A knee line spans the gains on its two sides and has its handle at their mean: 4 and -2 dB put
  // it at 1 dB.
  for (std::size_t j = 0; j < knees; ++j)
    out.push_back({.freq = s.hz[j],
                   .gain = (s.gain_db[j] + s.gain_db[j + 1]) / 2,
                   .label = "",
                   .class_ = s.on ? "xover" : "xover off",
                   .title = fmt::format("Knee {}: {} Hz; drag left or right", j + 1,
                                        shared_ui::components::stepper::value_text(s.hz[j], KNEE_HZ_DECIMALS, false)),
                   .shape = {HandleShape::Vertical{s.gain_db[j], s.gain_db[j + 1]}}});
  return out;
}

// Runs `edit` on the current strip; the Predicted view comes on when it changed something.
template <class F>
void edit_and_predict(const SharedCells& shared_cells, const ViewCells& view_cells,
                      const DesignCells& design_cells, const ToolCells& tool_cells,
                      const PaneCells& pane_cells, F&& edit) {
  // The edit's answer leaves the callback through this local, captured by reference, so
  // edit_current_strip has to have run the callback by the time it returns. It starts false, so an
  // edit that never ran does not switch the view.
  bool changed = false;
  edit_current_strip(shared_cells, design_cells, [&](Source& strip) { changed = edit(strip); });
  if (changed) set_predicted(shared_cells, view_cells, design_cells, tool_cells, pane_cells, true);
}

}  // namespace

std::vector<Handle> eq_handles(const Source& shown, bool eq_tab, bool shaping) {
  if (!eq_tab) return {};
  return shaping ? shaping_handles(shown.shaping) : band_handles(shown);
}

void drag_handle(const SharedCells& shared_cells, const ViewCells& view_cells,
                 const DesignCells& design_cells, const ToolCells& tool_cells, const PaneCells& pane_cells,
                 std::size_t index, float hz, float db) {
  // Checked before any edit because a NaN compares false with every limit, so range checks further
  // on cannot be relied on to stop it.
  if (!std::isfinite(hz) || !std::isfinite(db)) return;
  const bool shaping = tool_cells.shaping_open.peek();
  edit_and_predict(shared_cells, view_cells, design_cells, tool_cells, pane_cells, [&](Source& strip) {
    if (shaping) {
      auto& s = strip.shaping;
      // Same order as shaping_handles: with two knees, indexes 0 to 2 are gains and take only
      // `db`, while 3 and 4 are knees 0 and 1 and take only `hz`.
      const std::size_t bands = knee_count(s.model) + 1;
      if (index < bands ? !set_shaping_gain(s, index, db) : !set_shaping_knee(s, index - bands, hz))
        return false;
      // Reached only after the setter accepted the value, so a refused drag does not switch the
      // shaping on.
      s.on = true;
      return true;
    }
    // Checked against the strip being edited, which need not have as many bands as the one the
    // handles were drawn from.
    if (index >= strip.bands.size()) return false;
    Band& b = strip.bands[index];
    b.hz = hz;
    b.gain_db = db;
    hold_band(b);
    return true;
  });
}

void wheel_handle(const SharedCells& shared_cells, const ViewCells& view_cells,
                  const DesignCells& design_cells, const ToolCells& tool_cells, const PaneCells& pane_cells,
                  std::size_t index, float step) {
  if (!std::isfinite(step) || tool_cells.shaping_open.peek()) return;
  edit_and_predict(shared_cells, view_cells, design_cells, tool_cells, pane_cells, [&](Source& strip) {
    if (index >= strip.bands.size()) return false;
    Band& b = strip.bands[index];
    // Turning up gives a negative step, hence the minus sign: a step of -8 multiplies Q by 1.02
    // squared, about 1.04, and +8 divides it by the same. Equal turns up and down therefore
    // cancel, unless hold_band limits the result.
    b.q = static_cast<float>(b.q * std::pow(Q_STEP, -step / PIXELS_PER_Q_STEP));
    hold_band(b);
    return true;
  });
}

}  // namespace ui::main_window
