/*
 * Builds the props for one of two views and mounts the one the settings ask for. The sound-level
 * props are meter readings shifted by the calibration offset; the transfer props combine
 * preferences, the live view, stored traces and the design. Handlers and EQ handles are added to
 * the transfer props last, and edits made on the plot go back through the shared cells.
 */
#include "src/ui/main_window/plot/plot_area.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fmt/format.h>

#include "src/ui/main_window/design/eq_handles.hpp"
#include "src/ui/main_window/design_views/predicted_view.hpp"
#include "src/ui/main_window/design/selection.hpp"
#include "src/ui/main_window/plot/drawing_inputs.hpp"
#include "src/ui/main_window/design_views/source_colour.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace ui::main_window {

namespace {

using engine::settings::EngineSettings;

constexpr std::uint32_t MINUTE = 60;
constexpr float MIN_IR_MS = 40;
constexpr float MAX_CYCLES = 34;
constexpr std::uint64_t FRAME_AT_48K = 32768;
constexpr float RATE_STEP = 48000;

}  // namespace

std::string duration_text(std::uint32_t secs) {
  // Integer division drops the remainder, so 90 seconds reads "1 min".
  return secs >= MINUTE ? fmt::format("{} min", secs / MINUTE) : fmt::format("{} s", secs);
}

std::uint64_t analysis_frame(std::uint64_t live_frame, float rate) {
  if (live_frame != 0) return live_frame;
  // The rate is counted in whole steps of 48 kHz, at least one, then raised to a power of two so
  // that the frame stays one as well. 44100 gives 1 and 32768 samples, 96000 gives 2 and 65536,
  // 144000 gives 3, raised to 4, and 131072.
  const double n = std::max(1.0, std::round(double(rate) / RATE_STEP));
  return FRAME_AT_48K * std::bit_ceil(std::uint64_t(n));
}

ui::tf_plot::SplViewProps spl_props(const SharedCells& shared_cells, const LiveValues& lv) {
  const auto& s = shared_cells.engine.settings.read();
  const auto& prefs = shared_cells.prefs.read();
  const auto& m = lv.meter_view;
  const float o = s.spl_offset_db;
  std::string long_label = "LAeq " + duration_text(s.spl_leq_long_secs);
  // Until the long window has filled, the label also says how much time the average covers. At
  // least 1 is shown, so a meter that has just started reads "1 s so far" and not "0 s".
  if (m.running && m.leq_secs < s.spl_leq_long_secs)
    long_label = fmt::format("LAeq {} · {} so far", duration_text(s.spl_leq_long_secs),
                             duration_text(std::max<std::uint32_t>(m.leq_secs, 1)));
  // The same offset goes on readings, maxima and both ends of the spectrum range, so they stay
  // aligned when the calibration changes: with an offset of 120, a reading of -40 shows as 80 and
  // a range top of 0 as 120.
  return {.z_db = m.spl_db[0] + o,
          .a_db = m.spl_db[1] + o,
          .c_db = m.spl_db[2] + o,
          .leq1_db = m.leq_db[0] + o,
          .leq2_db = m.leq_db[1] + o,
          .z_max = m.max_db[0] + o,
          .a_max = m.max_db[1] + o,
          .c_max = m.max_db[2] + o,
          .leq1_max = m.max_db[3] + o,
          .leq2_max = m.max_db[4] + o,
          .leq1_label = "LAeq " + duration_text(s.spl_leq_short_secs),
          .leq2_label = std::move(long_label),
          .unit = std::string(lv.spectrum_unit),
          .rta_top = prefs.spl_range_top_db + o,
          .rta_bottom = prefs.spl_range_bottom_db + o};
}

ui::tf_plot::TfPlotProps tf_props(const SharedCells& shared_cells, const DesignCells& design_cells,
                                  const ToolCells& tool_cells, const PaneCells& pane_cells,
                                  const LiveValues& lv, vdom::Callback<void(vdom::Event&)> on_context_menu) {
  const auto& s = shared_cells.engine.settings.read();
  const auto& prefs = shared_cells.prefs.read();
  const auto& live = lv.live_view;
  const bool predicted = design_cells.predicted();
  const auto selected = design_cells.selected_trace();
  const auto& traces = shared_cells.engine.traces();
  const auto& sources = shared_cells.engine.sources();

  // Before the live view has a rate, the configured one is used, not the fixed default behind
  // lv.live_rate.
  const float rate = live.sample_rate ? float(live.sample_rate) : float(s.sample_rate);
  // Half the frame is the divisor of shade_below further down; a frame of 1 makes it 0, which is
  // why that line tests it.
  const std::uint64_t half = analysis_frame(live.frame, rate) / 2;
  // While running, only accumulation fills the plot; when stopped, a selected trace or the
  // prediction does.
  const bool fill = live.accumulating || (!live.running && (selected.has_value() || predicted));

  ui::tf_plot::TfPlotProps p;
  p.on_context_menu = std::move(on_context_menu);
  p.show_ir = prefs.show_ir;
  p.show_coh = prefs.show_coh;
  p.show_mag = prefs.show_mag;
  p.show_phase = prefs.show_phase;
  p.show_rta = prefs.show_rta;
  p.show_reflect = prefs.show_reflect;
  // The top is the offset raised to the next multiple of ten: 94 gives 100, 120 stays 120 and -14
  // gives -10.
  p.rta_top = s.spl_offset_db == 0 ? 0 : std::ceil(s.spl_offset_db / 10) * 10 + 0.0f;  // + 0: never -0
  p.rta_unit = lv.spectrum_unit;
  p.show_fill = fill;
  p.ir_marks = live.harmonics;
  p.predicted = predicted && !live.running;
  p.live = live.running;
  // The frequency below which the plot is shaded grows with the cycle count, held to 34. At 48000
  // Hz with a half frame of 16384, 10 cycles give about 29.3 Hz and 34 or more give about 99.6 Hz.
  p.shade_below = half ? rate * std::min(s.cycles, MAX_CYCLES) / float(half) : 0;
  // Where the seats disagreed in the last fit of the source being equalised.
  const auto& [fitted, spans] = tool_cells.fit_disagreement();
  // The spans belong to one fitted source, so they are left out when another source is current or
  // the EQ tab is closed.
  if (pane_cells.right_tab() == EQ_TAB && fitted == current_source(shared_cells, design_cells))
    p.shade_bands = spans;
  p.arrivals = live.arrivals;
  // The span never goes below 40 ms: 12 gives 40, 85 stays 85, and a NaN or infinite length falls
  // back to 40.
  p.ir_span = std::isfinite(live.ir_ms) ? std::max(live.ir_ms, MIN_IR_MS) : MIN_IR_MS;
  // Without the skip flag the selected trace is drawn among the overlays like the others.
  const auto skip = lv.skip_selected_trace ? selected : std::nullopt;
  // Each overlay keeps its index into the full trace list, and that index also finds the source
  // its colour comes from.
  for (const auto& o : overlay_traces(traces, shared_cells.engine.position(), skip))
    p.stored.emplace_back(o.index, colour_of(sources, traces[o.index].source));
  // One colour per strip, in the order the design holds them.
  for (const auto& strip : shared_cells.engine.design().sources)
    p.xovers.push_back(colour_of(sources, strip.name));
  return p;
}

void open_view_menu(const PaneCells& pane_cells, vdom::Event& e) {
  // Keeps the browser's own context menu from opening over this one.
  e.prevent_default();
  const auto m = e.mouse();
  pane_cells.view_menu_at.set(Point{m.clientX, m.clientY});
}

vdom::Node plot_area(const SharedCells& shared_cells, const ViewCells& view_cells,
                     const DesignCells& design_cells, const ToolCells& tool_cells,
                     const PaneCells& pane_cells, const LiveValues& lv, const ProjectValues& pv,
                     vdom::Callback<void(vdom::Event&)> on_context_menu) {
  // The callbacks are made before the view is chosen, so use_callback runs the same number of
  // times in the same order for either view. They hold the cells by reference, so the cells must
  // outlive the mounted plot.
  auto on_arrival = vdom::use_callback<void(std::optional<std::size_t>)>(
      [&view_cells](std::optional<std::size_t> i) { view_cells.hovered_arrival.set(i); });
  auto on_drag = vdom::use_callback<void(std::size_t, float, float)>(
      [&shared_cells, &view_cells, &design_cells, &tool_cells, &pane_cells](std::size_t i, float hz,
                                                                            float db) {
        drag_handle(shared_cells, view_cells, design_cells, tool_cells, pane_cells, i, hz, db);
      });
  auto on_wheel = vdom::use_callback<void(std::size_t, float)>(
      [&shared_cells, &view_cells, &design_cells, &tool_cells, &pane_cells](std::size_t i, float step) {
        wheel_handle(shared_cells, view_cells, design_cells, tool_cells, pane_cells, i, step);
      });
  if (shared_cells.engine.settings.get(&EngineSettings::view) == engine::settings::View::Spl)
    return vdom::component(ui::tf_plot::spl_view, spl_props(shared_cells, lv));
  auto props = tf_props(shared_cells, design_cells, tool_cells, pane_cells, lv, std::move(on_context_menu));
  // tf_props leaves the handlers and handles below unset, so without these lines the plot would
  // have nothing to call.
  props.on_arrival = std::move(on_arrival);
  props.handles = pv.plot_handle_list;
  props.on_drag = std::move(on_drag);
  props.on_wheel = std::move(on_wheel);
  return vdom::component(ui::tf_plot::tf_plot, std::move(props));
}

}  // namespace ui::main_window
