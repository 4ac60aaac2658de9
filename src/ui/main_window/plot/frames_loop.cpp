#include "src/ui/main_window/plot/frames_loop.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <fmt/format.h>

#include "shell/desktop_context.hpp"
#include "src/logging/logging.hpp"
#include "src/engine/trace/trace.hpp"
#include "src/ui/main_window/design_views/predicted_view.hpp"
#include "src/ui/main_window/design/selection.hpp"
#include "src/ui/main_window/plot/drawing_inputs.hpp"
#include "src/ui/main_window/plot/live_keys.hpp"
#include "src/ui/main_window/plot/weighted_spectrum.hpp"
#include "src/ui/tf_plot/build_paths.hpp"
#include "src/ui/tf_plot/curves.hpp"
#include "src/ui/tf_plot/plot_data_key.hpp"
#include "src/ui/tf_plot/readout.hpp"
#include "src/ui/tf_plot/spectrum.hpp"
#include "vdom/async.hpp"
#include "vdom/until.hpp"

namespace ui::main_window {

namespace {

const logging::Module frames_log{"ui::main_window"};

constexpr auto PASS_PERIOD = std::chrono::milliseconds(33);
constexpr std::uint32_t RESEND_EVERY = 10;  // passes; an unchanged update goes again this often
constexpr float MIN_IR_MS = 40;
constexpr float LEVEL_STEP_DB = 0.01f;

using engine::settings::EngineSettings;
using engine::wire::Snapshot;

bool send_items(LoopState& state, const PlotSender& send, const ui::tf_plot::Updates& items) {
  auto sent = send(items);
  state.last_send_failed = !sent;
  if (!sent && !state.send_failure_logged) {
    state.send_failure_logged = true;
    frames_log.error(fmt::format("plot update could not be sent: {}", sent.error()));
  }
  return sent.has_value();
}

// The panel switches a transfer-view list was drawn under, one bit each.
std::uint8_t panel_bits(const engine::settings::Settings& prefs) {
  std::uint8_t bits = 0;
  for (bool b : {prefs.show_ir, prefs.show_coh, prefs.show_mag, prefs.show_phase, prefs.show_rta})
    bits = static_cast<std::uint8_t>(bits << 1 | (b ? 1 : 0));
  return bits;
}

// The same elements and attributes in the same order: then a triple's value is all that can
// differ from the last list.
bool same_shape(const ui::tf_plot::Updates& a, const ui::tf_plot::Updates& b) {
  return std::ranges::equal(
      a, b, [](const auto& x, const auto& y) { return x.id == y.id && x.attribute == y.attribute; });
}

std::uint32_t page_generation(const SharedCells& shared_cells) {
  return shared_cells.window ? shared_cells.window->page_generation.peek() : 0;
}

// Sends what the page does not hold yet: the whole list when there is no last list, its shape
// or the panels changed (new elements need every value), the page was recovered after its web
// content died (it starts empty) and on every tenth pass; otherwise only the triples whose
// value changed, so unchanged stored traces do not travel 30 times a second.
void send_transfer(LoopState& state, const PlotSender& send, ui::tf_plot::Updates items, std::uint8_t panels,
                   std::uint32_t generation) {
  const bool whole = !state.shown_updates || state.shown_panels != panels || state.shown_generation != generation ||
                     state.passes % RESEND_EVERY == 0 || !same_shape(*state.shown_updates, items);
  bool sent = true;
  if (whole) {
    sent = send_items(state, send, items);
  } else {
    // The changed triples are lent to the list sent and then taken back: no value is copied.
    const auto& last = *state.shown_updates;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].value != last[i].value) at.push_back(i);
    if (!at.empty()) {
      ui::tf_plot::Updates changed;
      changed.reserve(at.size());
      for (std::size_t i : at) changed.push_back(std::move(items[i]));
      sent = send_items(state, send, changed);
      for (std::size_t n = 0; n < at.size(); ++n) items[at[n]] = std::move(changed[n]);
    }
  }
  // After a dropped list the page's values are unknown: the next pass sends the whole list,
  // or triples that stop changing would stay stale on the page until the tenth pass.
  if (sent)
    state.shown_updates = std::move(items);
  else
    state.shown_updates.reset();
  state.shown_panels = panels;
  state.shown_generation = generation;
}

// The EQ tab's reference while Predicted is shown without a live view: the current source's used
// trace at the position, whose arrivals and reflections the plot draws over the prediction.
struct Reference {
  const engine::trace::Trace* trace = nullptr;
  float reflect_amount = 0;
};

Reference eq_reference(const SharedCells& shared_cells, const std::string& source) {
  const auto* trace =
      used_trace(shared_cells.engine.traces.peek(), source, shared_cells.engine.position.peek());
  if (!trace) return {};
  const auto strip = strip_of(shared_cells, source);
  return {trace, strip.reflect_shown ? strip.reflect_trust : 0.0f};
}

void spl_pass(const SharedCells& shared_cells, const ViewCells& view_cells, LoopState& state,
              const proto::Frames& frames, const PlotSender& send) {
  state.shown_updates.reset();
  state.live = false;
  if (view_cells.live.peek().running) view_cells.live.update([](Snapshot& s) { s.running = false; });
  const proto::Run& run = shared_cells.engine.run.peek();
  if (!frames.meter) {
    const auto& m = view_cells.meter.peek();
    if (m.running || m.status != run.status || m.warning != run.warning)
      view_cells.meter.update([&](engine::wire::MeterSnapshot& v) {
        v.running = false;
        v.status = run.status;
        v.warning = run.warning;
      });
    return;
  }
  const auto& meter = *frames.meter;
  const auto& prefs = shared_cells.prefs.peek();
  const float offset = shared_cells.engine.settings.peek().spl_offset_db;
  const MeterPassKey key{meter.frames,
                         offset,
                         offset + prefs.spl_range_top_db,
                         static_cast<std::uint8_t>(prefs.weighting),
                         prefs.spl_smoothing,
                         offset + prefs.spl_range_bottom_db};
  if (state.meter_key != key) {
    state.meter_key = key;
    ui::tf_plot::Updates items;
    if (!meter.spectrum.empty()) {
      const auto w = weighted_spectrum(prefs.weighting, meter.spectrum, offset);
      const auto s = ui::tf_plot::smooth(w, key.smoothing);
      const auto sp = ui::tf_plot::smooth(weighted_spectrum(prefs.weighting, meter.spectrum_peak, offset), key.smoothing);
      items = ui::tf_plot::rta_paths(ui::tf_plot::Spectrum{s, key.top, key.top - key.bottom}, sp);
      if (meter.frames != state.last_row) {
        state.last_row = meter.frames;
        std::string levels;
        for (const auto& p : w) {
          if (!levels.empty()) levels += ',';
          fmt::format_to(std::back_inserter(levels), "{:.1f}", p.mag_db);
        }
        items.push_back({"tf-spectrogram", "data-row",
                         fmt::format("{}|{:.1f}|{:.1f}|{:.4f}|{}", meter.frames, key.bottom, key.top, meter.hop_secs,
                                     levels)});
      }
    } else {
      items = ui::tf_plot::rta_paths(std::nullopt, std::nullopt);
    }
    items.push_back({"tf-plot", "data-pts", ""});
    send_items(state, send, items);
  }
  if (meter_key(meter) != meter_key(view_cells.meter.peek())) view_cells.meter.set(meter);
}

// A sweep's distortion products are read against its impulse response: its first analysis finds
// them before any bin is confident enough for a response, and until the impulse panel has a
// curve the live view leaves them out.
void keep_live_view(const SharedCells& shared_cells, const ViewCells& view_cells, LoopState& state,
                    const Snapshot* shown, bool impulse_drawn) {
  if (shown) {
    state.status_key.reset();
    UiKey key = ui_key(*shown);
    if (!impulse_drawn) key.harmonics.clear();
    if (key != ui_key(view_cells.live.peek())) {
      Snapshot view = *shown;
      if (!impulse_drawn) view.harmonics.clear();
      view_cells.live.set(std::move(view));
    }
    return;
  }
  const proto::Run& run = shared_cells.engine.run.peek();
  const auto& live = view_cells.live.peek();
  std::pair<std::string, bool> status{run.status, run.warning};
  if (live.arrivals.empty() && live.harmonics.empty() && live.sample_rate == 0 && state.status_key == status)
    return;
  // The impulse panel's marks go with its curve: the arrivals and a sweep's distortion products.
  view_cells.live.update([&](Snapshot& s) {
    s.arrivals.clear();
    s.harmonics.clear();
    s.sample_rate = 0;
    s.delay_samples = 0;
    s.status = run.status;
    s.warning = run.warning;
  });
  state.status_key = std::move(status);
}

void transfer_pass(const SharedCells& shared_cells, const ViewCells& view_cells,
                   const DesignCells& design_cells, const PaneCells& pane_cells, LoopState& state,
                   const proto::Frames& frames, const PlotSender& send) {
  state.meter_key.reset();
  const Snapshot* live = frames.transfer ? &*frames.transfer : nullptr;
  if (state.live && !live) {
    if (shared_cells.engine.run.peek().warning) design_cells.selected_trace.set(std::nullopt);
    state.live = false;
  } else {
    state.live = live != nullptr;
  }
  std::optional<Snapshot> held;
  std::optional<std::uint64_t> selection;
  const Snapshot* shown = live;
  if (!live) {
    if (view_cells.live.peek().running) view_cells.live.update([](Snapshot& s) { s.running = false; });
    held = design_cells.predicted_view.peek();
    shown = held ? &*held : nullptr;
    if (!design_cells.predicted.peek()) selection = design_cells.selected_trace.peek();
  }

  const auto& settings = shared_cells.engine.settings.peek();
  const auto& prefs = shared_cells.prefs.peek();
  const auto& traces = shared_cells.engine.traces.peek();
  const auto& position = shared_cells.engine.position.peek();
  const bool draws = shown && !shown->points.empty();
  const auto overlays = overlay_traces(traces, position, selection);
  const auto target = target_curve(settings);
  const bool predicted_shown = !live && design_cells.predicted.peek();
  const std::string source = current_source(shared_cells, design_cells);
  std::optional<float> level;
  if (const auto& lock = view_cells.level_lock.peek())
    level = lock->first - lock->second;
  else
    level =
        reference_level(traces, shared_cells.engine.design.peek(), position,
                        level_trace(traces, position, design_cells.selected_trace.peek(),
                                    predicted_shown ? std::optional<std::string_view>(source) : std::nullopt),
                        target);
  const Reference reference = predicted_shown && pane_cells.right_tab.peek() == EQ_TAB
                                  ? eq_reference(shared_cells, source)
                                  : Reference{};
  const auto rta = rta_input(shown, prefs.show_rta, settings.spl_offset_db);
  const std::uint64_t tab = pane_cells.right_tab.peek();
  std::optional<std::vector<engine::tf::Point>> eq;
  std::vector<std::pair<std::uint64_t, std::vector<engine::tf::Point>>> xovers;
  if (!live && tab == EQ_TAB) {
    const auto zone = current_zone(shared_cells, design_cells);
    eq = eq_curve(strip_of(shared_cells, source), zone ? zone->second : std::string());
  }
  if (!live && (tab == ALIGN_TAB || tab == EQ_TAB))
    xovers = crossover_curves(shared_cells.engine.design.peek(),
                              tab == EQ_TAB ? std::optional<std::string_view>(source) : std::nullopt);
  static constexpr std::array<float, ui::tf_plot::FILL_CELLS> NO_FILL{};

  ui::tf_plot::PlotData data;
  data.threshold = shown ? shown->gate : settings.coherence_threshold;
  if (draws) {
    data.current = shown->points;
    if (shown->accumulating) data.accumulated = shown->accumulated;
    data.fill = shown->fill;
    data.ir = shown->ir;
  } else {
    data.fill = NO_FILL;
  }
  data.offset = level.value_or(0);
  data.fix_offset = level.has_value();
  for (const auto& o : overlays) data.stored_curves.push_back({o.points, o.index, o.gate});
  if (target) data.target = *target;
  if (eq) data.eq_curve = *eq;
  const auto& seats = design_cells.seats.peek();
  const auto& alignment = view_cells.alignment.peek();
  if (!seats && !design_cells.predicted.peek() && alignment && !alignment->points.empty())
    data.sum = alignment->points;
  const auto& seat_curve = design_cells.seat_curve.peek();
  if (seats && predicted_shown && seat_curve) data.sum = *seat_curve;
  if (seats && design_cells.show_seat_average.peek() && !seats->average.empty())
    data.average = seats->average;
  for (const auto& [index, points] : xovers) data.xover_curves.push_back({index, points});
  data.smoothing = prefs.smoothing;
  if (rta) data.spectrum = ui::tf_plot::SpectrumCurve{rta->points, rta->top_db};
  if (reference.trace) {
    data.reflect_source = ui::tf_plot::ReflectSource{reference.trace->points, reference.trace->gate};
    data.reflect_amount = reference.reflect_amount;
    data.arrivals = reference.trace->arrivals;
  } else if (shown && !predicted_shown) {
    data.arrivals = shown->arrivals;
  }
  // A held Predicted view has no arrivals of its own to take out.
  if (live || !design_cells.predicted.peek()) data.hovered = view_cells.hovered_arrival.peek();

  // The 33 ms wake-up often comes just before the next frame: then nothing has changed and the
  // last drawing is still right, at a fraction of the cost of building it again.
  if (auto key = ui::tf_plot::plot_data_key(data); key != state.drawn_key) {
    state.drawn = ui::tf_plot::build_paths(data);
    state.drawn_key = std::move(key);
  }
  auto paths = state.drawn;
  const float span = shown && std::isfinite(shown->ir_ms) ? std::max(shown->ir_ms, MIN_IR_MS) : MIN_IR_MS;
  paths.updates.push_back({"tf-plot", "data-ir-ms", fmt::format("{}", span)});
  if (std::fabs(view_cells.plot_level.peek() - paths.offset) > LEVEL_STEP_DB)
    view_cells.plot_level.set(paths.offset);
  send_transfer(state, send, std::move(paths.updates), panel_bits(prefs), page_generation(shared_cells));
  keep_live_view(shared_cells, view_cells, state, shown, draws && !shown->ir.empty());
}

}  // namespace

void frames_pass(const SharedCells& shared_cells, const ViewCells& view_cells,
                 const DesignCells& design_cells, const PaneCells& pane_cells, LoopState& state,
                 const proto::Frames& frames, const PlotSender& send) {
  ++state.passes;
  if (shared_cells.engine.settings.peek().view == engine::settings::View::Spl)
    spl_pass(shared_cells, view_cells, state, frames, send);
  else
    transfer_pass(shared_cells, view_cells, design_cells, pane_cells, state, frames, send);
}

vdom::Task<void> frames_loop(SharedCells shared_cells, ViewCells view_cells, DesignCells design_cells,
                             PaneCells pane_cells, PlotSender send) {
  ui::link::FramesReceiver receiver = shared_cells.engine.frames();
  LoopState state;
  proto::Frames newest;
  bool frames_open = true;
  // What the last pass looked at: without a run, only a change of it or new frames make a
  // pass, so an idle window does no work and wakes no loop.
  vdom::Watch inputs;
  bool going = true;  // the first pass comes at once
  for (;;) {
    if (going) {
      auto woke = co_await vdom::race(vdom::as_task(vdom::recv(receiver)), vdom::sleep_task(PASS_PERIOD));
      if (woke.index() == 0) {
        if (auto& got = std::get<0>(woke))
          newest = std::move(*got);
        else
          co_await vdom::sleep(PASS_PERIOD);  // the sending side is gone: keep drawing, never spin
      }
    } else if (frames_open) {
      auto woke = co_await vdom::race(vdom::as_task(vdom::recv(receiver)), inputs.changed());
      if (woke.index() == 0) {
        if (auto& got = std::get<0>(woke))
          newest = std::move(*got);
        else
          frames_open = false;
      }
    } else {
      co_await inputs.changed();
    }
    inputs.record([&] {
      frames_pass(shared_cells, view_cells, design_cells, pane_cells, state, newest, send);
      going = shared_cells.engine.run.peek().running || newest.transfer || newest.meter || state.last_send_failed;
    });
  }
}

PlotSender plot_sender(const SharedCells& shared_cells, const ViewCells& view_cells) {
  return [script = view_cells.plot_script, window = shared_cells.window](
             const ui::tf_plot::Updates& items) -> std::expected<void, std::string> {
    if (!script.page) return std::unexpected("the window has no page");
    return script.readout->send(*script.page, window ? window->page_generation.peek() : 0, items);
  };
}

}  // namespace ui::main_window
