/*
 * Builds the node tree of the whole plot. tf_plot splits its props into smaller ones for each
 * panel component, and the panels pass their labels, shades and paths on to TfPanel. Paths start
 * with an empty "d"; their data comes later in updates addressed by element id, so an id changed
 * here must also change where the updates are made. Within a panel the order of the paths is the
 * drawing order, with later ones on top.
 */
#include "src/ui/tf_plot/tf_plot.hpp"

#include <cmath>

#include <fmt/format.h>

#include "src/ui/tf_plot/ir_panel.hpp"
#include "src/ui/tf_plot/mapping.hpp"
#include "src/ui/tf_plot/spectrum.hpp"
#include "vdom/html.hpp"

namespace ui::tf_plot {

namespace {

constexpr float SPECTRUM_LABEL_STEP_DB = 20;
// Six labels make five steps of 20 dB, which span the 100 dB range exactly. rta_paths gets its
// range from its caller, so the labels fit the curve only if that range is the same.
constexpr int SPECTRUM_LABELS = 6;
constexpr float SPECTRUM_RANGE_DB = 100;

// Keyed by its id: the id is what the frames loop draws it by.
vdom::Node path(std::string id, std::string cls) {
  // Copied before the id is moved into its attribute, because the key and the attribute each need
  // the text.
  auto key = id;
  return vdom::keyed(std::move(key), vdom::svg("path", {vdom::attr("id", std::move(id)),
                                                         vdom::attr("class", std::move(cls)), vdom::attr("d", "")}));
}

// Spreads five values evenly from the top edge (index 0) to the bottom edge (index 4, at SIZE),
// and marks a value of 0 as the zero line. The format is a parameter rather than a compile-time
// constant, hence fmt::runtime; a format that does not suit a float throws when it runs.
std::vector<GridLabel> quarters(const std::array<float, 5>& values, const char* format) {
  std::vector<GridLabel> out;
  for (std::size_t i = 0; i < values.size(); ++i)
    out.push_back(
        {SIZE * static_cast<float>(i) / 4, fmt::format(fmt::runtime(format), values[i]), values[i] == 0});
  return out;
}

}  // namespace

// The plus in the format shows the sign of positive values, as in "+20", and turns 0 into "+0".
std::vector<GridLabel> mag_labels() { return quarters({20, 10, 0, -10, -20}, "{:+.0f}"); }
std::vector<GridLabel> phase_labels() { return quarters({180, 90, 0, -90, -180}, "{:.0f}\u00b0"); }
std::vector<GridLabel> coh_labels() { return {{0, "1", false}, {500, "0.5", false}, {1000, "0", false}}; }

std::vector<GridLabel> spectrum_labels(float rta_top) {
  std::vector<GridLabel> out;
  // Without a finite top there is no level to count down from, so the panel gets no labels.
  if (!std::isfinite(rta_top)) return out;
  for (int k = 0; k < SPECTRUM_LABELS; ++k) {
    // A top of 100 gives the labels 100, 80, 60, 40, 20 and 0, at 0, 0.2, 0.4, 0.6, 0.8 and 1
    // times SIZE.
    const float value = rta_top - SPECTRUM_LABEL_STEP_DB * static_cast<float>(k);
    out.push_back(
        {SIZE * clamp01((rta_top - value) / SPECTRUM_RANGE_DB), fmt::format("{:.0f}", value), false});
  }
  return out;
}

float shade_x(float hz) {
  // Written as a negation so that NaN is caught along with zero and negative values; the result 0
  // means no shade is drawn.
  if (!(hz > 0)) return 0;
  const float x = freq_x(hz);
  // Held within the drawing: a frequency left of the axis gives 0 and one beyond its right end
  // gives SIZE.
  return x > 0 ? (x < SIZE ? x : SIZE) : 0;
}

namespace {

// Each panel is a component of its own, so that a change in one (a handle dragged over the
// magnitude panel) renders only that panel again.
struct CohPanelProps {
  bool freq_labels = false;
  friend bool operator==(const CohPanelProps&, const CohPanelProps&) = default;
};
vdom::Node coh_panel(const CohPanelProps& p) {
  return TfPanel({.kind = "coh",
                  .title = "Coherence",
                  .labels = coh_labels(),
                  .freq_labels = p.freq_labels,
                  .children = path("tf-coh", "tf-coh")});
}

struct RtaPanelProps {
  float top = 0;
  bool dbfs = false;
  bool freq_labels = false;
  friend bool operator==(const RtaPanelProps&, const RtaPanelProps&) = default;
};
vdom::Node rta_panel(const RtaPanelProps& p) {
  return TfPanel({.kind = "rta",
                  .title = p.dbfs ? "Spectrum dBFS" : "Spectrum dB SPL",
                  .labels = spectrum_labels(p.top),
                  .freq_labels = p.freq_labels,
                  .children = path("tf-rta", "tf-trace rta")});
}

struct MagPanelProps {
  float shade = 0;
  std::vector<std::pair<float, float>> shade_bands;
  // Pairs of trace key and colour number. The key becomes part of the element id, so it must be
  // unique within the list.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> stored;
  bool stored_seats = false;
  std::vector<std::uint32_t> xovers;
  std::vector<Handle> handles;
  vdom::Callback<void(std::size_t, float, float)> on_drag;
  vdom::Callback<void(std::size_t, float)> on_wheel;
  friend bool operator==(const MagPanelProps&, const MagPanelProps&) = default;
};
vdom::Node mag_panel(const MagPanelProps& p) {
  std::vector<vdom::Node> paths;
  paths.push_back(path("tf-mag-reflect", "tf-trace reflect"));
  paths.push_back(path("tf-mag-dim", "tf-trace dim"));
  // Stored traces are identified by key rather than by place, so a trace keeps its id when others
  // are added or removed. A seat trace with colour 3 gets the class "tf-trace stored seat c3".
  for (auto [key, colour] : p.stored)
    paths.push_back(path(fmt::format("tf-stored-mag-{}", key),
                         fmt::format("tf-trace stored {}c{}", p.stored_seats ? "seat " : "", colour)));
  paths.push_back(path("tf-mag-clean", "tf-trace clean"));
  paths.push_back(path("tf-mag", "tf-trace"));
  paths.push_back(path("tf-comb", "tf-comb"));
  paths.push_back(path("tf-avg", "tf-trace avg"));
  paths.push_back(path("tf-sum", "tf-trace sum"));
  paths.push_back(path("tf-eq-curve", "tf-trace eq-curve"));
  // Here the id comes from the place in the list and the class from the value: {7, 2} gives
  // "tf-xover-0" with c7 and "tf-xover-1" with c2.
  for (std::size_t i = 0; i < p.xovers.size(); ++i)
    paths.push_back(path(fmt::format("tf-xover-{}", i), fmt::format("tf-trace xover c{}", p.xovers[i])));
  paths.push_back(path("tf-target", "tf-trace target"));
  std::optional<vdom::Node> overlay;
  // With no handles the overlay stays empty, so no handle component is created.
  if (!p.handles.empty())
    overlay = vdom::component(plot_handles, PlotHandlesProps{p.handles, p.on_drag, p.on_wheel});
  return TfPanel({.kind = "mag",
                  .title = "Magnitude dB",
                  .labels = mag_labels(),
                  .freq_labels = true,
                  .shade_to = p.shade,
                  .shades = p.shade_bands,
                  .overlay = std::move(overlay),
                  .children = vdom::fragment(std::move(paths))});
}

struct PhasePanelProps {
  float shade = 0;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> stored;
  friend bool operator==(const PhasePanelProps&, const PhasePanelProps&) = default;
};
vdom::Node phase_panel(const PhasePanelProps& p) {
  std::vector<vdom::Node> paths;
  paths.push_back(path("tf-phase-dim", "tf-trace dim"));
  // The "phase" in the id keeps it apart from the same trace's path in the magnitude panel, which
  // uses the same key.
  for (auto [key, colour] : p.stored)
    paths.push_back(path(fmt::format("tf-stored-phase-{}", key), fmt::format("tf-trace stored c{}", colour)));
  paths.push_back(path("tf-phase", "tf-trace phase"));
  return TfPanel({.kind = "phase",
                  .title = "Phase",
                  .labels = phase_labels(),
                  .freq_labels = true,
                  .shade_to = p.shade,
                  .children = vdom::fragment(std::move(paths))});
}

}  // namespace

vdom::Node tf_plot(const TfPlotProps& p) {
  // Worked out once, so the magnitude and phase panels shade up to the same x.
  const float shade = shade_x(p.shade_below);
  std::vector<vdom::Node> panels;
  // Each panel has a fixed slot, filled by a placeholder while hidden, so showing or hiding one
  // does not shift the positions of the others.
  panels.push_back(
      p.show_ir ? vdom::component(IrPanel, IrPanelProps{p.arrivals, p.ir_marks, p.on_arrival, p.ir_span})
                : vdom::placeholder());
  // Coherence carries the frequency labels only when the spectrum, magnitude and phase panels are
  // all hidden. The spectrum carries them when magnitude and phase are hidden, and those two show
  // them whenever they are visible.
  panels.push_back(
      p.show_coh ? vdom::component(coh_panel, CohPanelProps{!p.show_mag && !p.show_phase && !p.show_rta})
                 : vdom::placeholder());
  panels.push_back(p.show_fill ? vdom::component(fill_strip) : vdom::placeholder());
  // The unit is reduced to a flag, so a unit other than "dBFS" is titled as dB SPL.
  panels.push_back(p.show_rta ? vdom::component(rta_panel, RtaPanelProps{p.rta_top, p.rta_unit == "dBFS",
                                                                         !p.show_mag && !p.show_phase})
                              : vdom::placeholder());
  panels.push_back(
      p.show_mag ? vdom::component(mag_panel, MagPanelProps{shade, p.shade_bands, p.stored, p.stored_seats,
                                                            p.xovers, p.handles, p.on_drag, p.on_wheel})
                 : vdom::placeholder());
  panels.push_back(p.show_phase ? vdom::component(phase_panel, PhasePanelProps{shade, p.stored})
                                : vdom::placeholder());

  // The handler captures its own copy of the callback, since it can run after the props reference
  // is no longer valid.
  auto on_context_menu = p.on_context_menu;
  // Unset flags leave extra spaces in the class text, which HTML ignores. The reflection path is
  // in the magnitude panel whatever show_reflect says; the flag only adds or drops the
  // "no-reflect" class.
  return vdom::el("div",
                  {vdom::attr("id", "tf-plot"),
                   vdom::attr("class", fmt::format("tf-plot {} {} {}", p.predicted ? "predicted" : "",
                                                   p.live ? "live" : "", p.show_reflect ? "" : "no-reflect")),
                   vdom::on("contextmenu", [on_context_menu](vdom::Event& e) { on_context_menu(e); })},
                  std::move(panels));
}

}  // namespace ui::tf_plot
