/*
 * Builds the plot panels as node trees: grid, shades, labels and empty elements for scripts to
 * fill. TfPanel stacks an SVG drawing, an overlay, HTML labels, a title and the read-out elements.
 * spl_view combines number cards, a TfPanel whose grid comes from rta_labels, and a canvas panel
 * that reuses the frequency labels and read-out. Positions are in the 1000-unit drawing space and
 * are divided by 10 for CSS percentages. Sibling keys must stay unique and stable, because scripts
 * write into these elements between renders.
 */
#include "src/ui/tf_plot/panels.hpp"

#include <cmath>

#include <fmt/format.h>

#include "src/ui/tf_plot/mapping.hpp"
#include "src/ui/tf_plot/number.hpp"
#include "vdom/html.hpp"

namespace ui::tf_plot {

namespace {

constexpr float MIN_SHADE_WIDTH = 3;  // a band narrower than this would not show
constexpr float RTA_FINE_RANGE_DB = 60;
constexpr float RTA_FINE_STEP_DB = 10;
constexpr float RTA_COARSE_STEP_DB = 20;
// Also bounds the loop for huge finite levels, where subtracting a step no longer changes the
// float and the bottom would never be reached.
constexpr int MAX_RTA_LABELS = 64;
constexpr int SPECTROGRAM_WIDTH = 960;
constexpr int SPECTROGRAM_HEIGHT = 512;

vdom::Node line(std::string cls, float x1, float x2, float y1, float y2) {
  return vdom::svg(
      "line", {vdom::attr("class", std::move(cls)), vdom::attr("x1", number(x1)),
               vdom::attr("x2", number(x2)), vdom::attr("y1", number(y1)), vdom::attr("y2", number(y2))});
}

// Spans the full height of the drawing; x and width are in drawing units.
vdom::Node shade(float x, float width) {
  return vdom::svg("rect", {vdom::attr("class", "tf-shade"), vdom::attr("x", number(x)), vdom::attr("y", "0"),
                            vdom::attr("width", number(width)), vdom::attr("height", "1000")});
}

vdom::Node empty_div(const char* cls) { return vdom::keyed(cls, vdom::el("div", {vdom::attr("class", cls)})); }

// The elements the read-out script writes into. Every sibling in a panel carries a key, so that
// a render with more or fewer labels or markers keeps each of these elements in its role
// instead of handing it, with the script's text and position, to another one.
void add_read_out(std::vector<vdom::Node>& out) {
  out.push_back(empty_div("tf-cursor"));
  out.push_back(empty_div("tf-ball"));
  out.push_back(empty_div("tf-readout"));
}

// Frequency labels under a panel; 20 Hz left out when a y label sits at the bottom edge.
void add_freq_labels(std::vector<vdom::Node>& out, bool skip_first) {
  for (float f : GRID_FREQS) {
    if (skip_first && f <= GRID_FREQS.front()) continue;
    out.push_back(vdom::keyed(
        "x-" + freq_label_text(f),
        vdom::el("div",
                 {vdom::attr("class", fmt::format("tf-label x {} {}", f <= GRID_FREQS.front() ? "first" : "",
                                                  f >= GRID_FREQS.back() ? "last" : "")),
                  vdom::attr("style", fmt::format("left: {}%", number(freq_x(f) / 10)))},
                 {vdom::text(freq_label_text(f))})));
  }
}

}  // namespace

// 500 gives "500", 1000 gives "1k" and 2500 gives "2.5k". The text also serves as a key, so
// different grid frequencies must give different texts.
std::string freq_label_text(float hz) { return hz < 1000 ? number(hz) : number(hz / 1000) + "k"; }

// Takes the props by value because the curves and the overlay are moved out of them into the tree.
vdom::Node TfPanel(TfPanelProps p) {
  std::vector<vdom::Node> drawing;
  // Runs from the left edge to shade_to, which is a drawing position and not a frequency; 0 or
  // less draws nothing.
  if (p.shade_to > 0) drawing.push_back(vdom::keyed("shade", shade(0, p.shade_to)));
  for (std::size_t i = 0; i < p.shades.size(); ++i) {
    const auto [low, high] = p.shades[i];
    // A band from 1000 to 1010 Hz is only about 1.4 units wide and is drawn 3 wide. Its left edge
    // stays put, so the extra width goes to the right.
    const float width = freq_x(high) - freq_x(low);
    drawing.push_back(
        vdom::keyed(fmt::format("band-{}", i), shade(freq_x(low), width >= MIN_SHADE_WIDTH ? width : MIN_SHADE_WIDTH)));
  }
  // SVG paints in document order: shades lie under the grid, and the grid under the curves.
  for (float f : GRID_FREQS)
    drawing.push_back(vdom::keyed("x-" + freq_label_text(f), line("tf-grid", freq_x(f), freq_x(f), 0, SIZE)));
  for (std::size_t i = 0; i < p.labels.size(); ++i) {
    const auto& l = p.labels[i];
    drawing.push_back(vdom::keyed(fmt::format("y-{}", i),
                                  line(l.zero ? "tf-grid zero" : "tf-grid", 0, SIZE, l.position, l.position)));
  }
  // The curves go into the drawing's own keyed list: the page script draws each path by its id,
  // and a render after a stored trace or a crossover came or went must match every path to the
  // path of the same id, never give one path's drawing to another.
  auto add_curve = [&](vdom::Node curve) {
    // This fallback key follows from the number of siblings before the curve, so it changes when
    // shades or labels are added. A curve that must keep its element across such renders needs a
    // key of its own.
    if (!curve.key) curve.key = fmt::format("curve-{}", drawing.size());
    drawing.push_back(std::move(curve));
  };
  // A fragment is opened up so that its curves become direct siblings in the keyed list; any other
  // node counts as a single curve.
  if (p.children.kind == vdom::Node::Kind::Fragment)
    for (auto& c : p.children.children) add_curve(std::move(c));
  else
    add_curve(std::move(p.children));

  std::vector<vdom::Node> panel;
  panel.push_back(vdom::keyed(
      "drawing",
      vdom::svg("svg", {vdom::attr("viewBox", "0 0 1000 1000"), vdom::attr("preserveAspectRatio", "none")},
                std::move(drawing))));
  // The placeholder holds the slot when there is no overlay.
  panel.push_back(vdom::keyed("overlay", p.overlay ? std::move(*p.overlay) : vdom::placeholder()));
  // Gathered while the y labels are built, so this loop has to run before the frequency labels: a
  // y label at the bottom edge and the 20 Hz label would meet in the same corner.
  bool label_at_bottom = false;
  for (std::size_t i = 0; i < p.labels.size(); ++i) {
    const auto& l = p.labels[i];
    label_at_bottom = label_at_bottom || l.position >= SIZE;
    panel.push_back(vdom::keyed(
        fmt::format("y-{}", i),
        vdom::el("div",
                 {vdom::attr("class", fmt::format("tf-label y {} {}", l.position <= 0 ? "top" : "",
                                                  l.position >= SIZE ? "bottom" : "")),
                  vdom::attr("style", fmt::format("top: {}%", number(l.position / 10)))},
                 {vdom::text(l.text)})));
  }
  if (p.freq_labels) add_freq_labels(panel, label_at_bottom);
  panel.push_back(
      vdom::keyed("title", vdom::el("div", {vdom::attr("class", "tf-title")}, {vdom::text(std::string(p.title))})));
  add_read_out(panel);
  return vdom::el("div", {vdom::attr("class", fmt::format("tf-panel {}", p.kind))}, std::move(panel));
}

// Labels go down from top in fixed steps, not on round values. From 0 to -90 the step is 20 and
// the labels are 0 to -80, the last at 888.9 units. From 0 to -60 the step is 10 and the last
// label sits at 1000, which makes TfPanel leave out 20 Hz.
std::vector<GridLabel> rta_labels(float top, float bottom) {
  std::vector<GridLabel> out;
  if (!std::isfinite(top) || !std::isfinite(bottom)) return out;
  // At least 1, so that equal levels do not divide by zero; they give a single label at the top.
  // With top clearly below bottom the loop ends at once and the list stays empty.
  const float range = std::max(top - bottom, 1.0f);
  const float step = range <= RTA_FINE_RANGE_DB ? RTA_FINE_STEP_DB : RTA_COARSE_STEP_DB;
  for (int k = 0; k < MAX_RTA_LABELS; ++k) {
    const float value = top - step * static_cast<float>(k);
    // The margin keeps a label that rounding has put a hair below the bottom.
    if (value < bottom - 0.01f) break;
    // The same formula as spectrum_y, so a grid line falls where a curve of equal top and range
    // has that level.
    out.push_back({SIZE * clamp01((top - value) / range), fmt::format("{:.0f}", value), false});
  }
  return out;
}

namespace {

// One reading with its unit, name and maximum. A maximum that is not finite is shown as a dash
// instead of a number.
vdom::Node card(const std::string& label, float db, float max, const std::string& unit) {
  return vdom::el(
      "div", {vdom::attr("class", "spl-card")},
      {vdom::el("div", {vdom::attr("class", "value")},
                {vdom::text(fmt::format("{:.1f}", db)),
                 // The space is read out: a screen reader says "-90.3 dBFS", not a run-together word.
                 vdom::text(" "), vdom::el("span", {vdom::attr("class", "unit")}, {vdom::text(unit)})}),
       vdom::el("div", {vdom::attr("class", "label")}, {vdom::text(label)}),
       vdom::el("div", {vdom::attr("class", "max")},
                {vdom::text(std::isfinite(max) ? fmt::format("Max {:.1f}", max) : "Max \u2013")})});
}

// An empty path for the page script to draw into. The id doubles as the key, so TfPanel's fallback
// key is not used for it.
vdom::Node path(const char* id, const char* cls) {
  return vdom::keyed(id, vdom::svg("path", {vdom::attr("id", id), vdom::attr("class", cls), vdom::attr("d", "")}));
}

}  // namespace

vdom::Node spl_view(const SplViewProps& p) {
  std::vector<vdom::Node> cards;
  cards.push_back(card("Z Slow", p.z_db, p.z_max, p.unit));
  cards.push_back(card("A Slow", p.a_db, p.a_max, p.unit));
  cards.push_back(card("C Slow", p.c_db, p.c_max, p.unit));
  cards.push_back(card(p.leq1_label, p.leq1_db, p.leq1_max, p.unit));
  cards.push_back(card(p.leq2_label, p.leq2_db, p.leq2_max, p.unit));

  std::vector<vdom::Node> spectrogram;
  // The canvas width and height set the resolution of its bitmap, not its size on the page.
  spectrogram.push_back(vdom::keyed(
      "tf-spectrogram",
      vdom::el("canvas", {vdom::attr("id", "tf-spectrogram"), vdom::attr("width", std::to_string(SPECTROGRAM_WIDTH)),
                          vdom::attr("height", std::to_string(SPECTROGRAM_HEIGHT))})));
  // This panel has no y labels that could collide, so 20 Hz stays.
  add_freq_labels(spectrogram, false);
  spectrogram.push_back(
      vdom::keyed("title", vdom::el("div", {vdom::attr("class", "tf-title")}, {vdom::text("Spectrogram")})));
  add_read_out(spectrogram);

  // Of the two curves, tf-rta comes second and is therefore painted over tf-rta-peak.
  return vdom::el("div", {vdom::attr("class", "spl-view"), vdom::attr("id", "tf-plot")},
                  {vdom::el("div", {vdom::attr("class", "spl-numbers")}, std::move(cards)),
                   TfPanel({.kind = "rta",
                            .title = "RTA",
                            .labels = rta_labels(p.rta_top, p.rta_bottom),
                            .children = vdom::fragment(
                                {path("tf-rta-peak", "tf-trace rta-peak"), path("tf-rta", "tf-trace rta")})}),
                   vdom::el("div", {vdom::attr("class", "tf-panel spectrogram")}, std::move(spectrogram))});
}

}  // namespace ui::tf_plot
