#include "src/ui/tf_plot/ir_panel.hpp"

#include <array>
#include <string>

#include <fmt/format.h>

#include "src/ui/tf_plot/curves.hpp"
#include "src/ui/tf_plot/mapping.hpp"
#include "src/ui/tf_plot/number.hpp"
#include "vdom/event.hpp"
#include "vdom/html.hpp"

namespace ui::tf_plot {

namespace {

constexpr int TIME_STEPS = 8;  // grid lines at eighths of the span
constexpr float TIME_STEP = 0.125f;
constexpr std::array<float, 3> LEVELS_DB = {0, -20, -40};

vdom::Node line(const char* cls, float x1, float x2, float y1, float y2) {
  return vdom::svg("line",
                   {vdom::attr("class", cls), vdom::attr("x1", number(x1)), vdom::attr("x2", number(x2)),
                    vdom::attr("y1", number(y1)), vdom::attr("y2", number(y2))});
}

// The level's y with 0 dB at +0: 0 / -60 is -0, which would be written "-0".
float level_y(float db) { return ir_y(db) + 0.0f; }

vdom::Node div(const char* cls) { return vdom::keyed(cls, vdom::el("div", {vdom::attr("class", cls)})); }

}  // namespace

vdom::Node IrPanel(const IrPanelProps& p) {
  const float span = ir_span(p.ir_span);
  std::array<float, TIME_STEPS + 1> times{};
  for (int k = 0; k <= TIME_STEPS; ++k) times[k] = span * TIME_STEP * static_cast<float>(k);

  // Every sibling carries a key: the read-out script writes into the cursor and read-out, and a
  // render with more or fewer arrival markers must not hand those elements to another role.
  std::vector<vdom::Node> drawing;
  for (int k = 0; k <= TIME_STEPS; ++k) {
    const float t = times[k];
    drawing.push_back(vdom::keyed(fmt::format("t-{}", k), line(t == 0 ? "tf-grid zero" : "tf-grid", ir_x(t, span),
                                                               ir_x(t, span), 0, SIZE)));
  }
  for (float db : LEVELS_DB)
    drawing.push_back(
        vdom::keyed(fmt::format("level-{}", db), line("tf-grid", 0, SIZE, level_y(db), level_y(db))));
  drawing.push_back(vdom::keyed(
      "tf-ir", vdom::svg("path", {vdom::attr("id", "tf-ir"), vdom::attr("class", "tf-ir"), vdom::attr("d", "")})));

  // The drawing, its labels and the arrival markers share one area under the title band: the
  // direct sound peaks at the top of the level scale, where the title would otherwise cross it.
  std::vector<vdom::Node> area;
  area.push_back(vdom::keyed(
      "drawing",
      vdom::svg("svg", {vdom::attr("viewBox", "0 0 1000 1000"), vdom::attr("preserveAspectRatio", "none")},
                std::move(drawing))));
  for (float db : LEVELS_DB)
    area.push_back(vdom::keyed(fmt::format("y-{}", db),
                               vdom::el("div",
                                        {vdom::attr("class", fmt::format("tf-label y {}", db == 0 ? "top" : "")),
                                         vdom::attr("style", fmt::format("top: {}%", number(level_y(db) / 10)))},
                                        {vdom::text(number(db) + " dB")})));
  for (int k = 0; k <= TIME_STEPS; ++k) {
    const float t = times[k];
    area.push_back(vdom::keyed(
        fmt::format("x-{}", k),
        vdom::el("div",
                 {vdom::attr("class", fmt::format("tf-label x {}", t >= span ? "last" : "")),
                  vdom::attr("style", fmt::format("left: {}%", number(ir_x(t, span) / 10)))},
                 {vdom::text(number(t) + " ms")})));
  }
  for (std::size_t i = 0; i < p.arrivals.size(); ++i) {
    const auto& a = p.arrivals[i];
    const bool direct = a.db == 0;
    auto hovered = p.on_arrival;
    area.push_back(vdom::keyed(fmt::format("arrival-{}", i), vdom::el(
        "div",
        {vdom::attr("class", "tf-arrival"),
         vdom::attr("style", fmt::format("left: max({}%, 40px); --lane: {}", number(ir_x(a.ms, span) / 10),
                                         lane(p.arrivals, i, span))),
         vdom::attr("title", direct ? "" : "Hover: the magnitude with this arrival taken out"),
         vdom::on("mouseenter", [hovered, i](vdom::Event&) { hovered(i); }),
         vdom::on("mouseleave", [hovered](vdom::Event&) { hovered(std::nullopt); })},
        {vdom::text(direct ? std::string("direct") : fmt::format("{:+.1f} ms {:.1f} dB", a.ms, a.db))})));
  }
  std::vector<vdom::Node> panel;
  panel.push_back(vdom::keyed("area", vdom::el("div", {vdom::attr("class", "tf-area")}, std::move(area))));
  panel.push_back(
      vdom::keyed("title", vdom::el("div", {vdom::attr("class", "tf-title")}, {vdom::text("Impulse response")})));
  if (!p.ir_marks.empty()) {
    // Levels with one decimal, as the plots' other read-outs; a space between entries keeps
    // them apart in what a screen reader reads and a copy takes.
    std::vector<vdom::Node> marks;
    for (auto [harmonic, db] : p.ir_marks) {
      if (!marks.empty()) marks.push_back(vdom::text(" "));
      std::string mark = fmt::format("H{} ", harmonic);
      append_fixed(mark, db, 1);
      marks.push_back(vdom::el("span", {}, {vdom::text(mark + " dB")}));
    }
    panel.push_back(vdom::keyed("harmonics", vdom::el(
        "div",
        {vdom::attr("class", "tf-harmonics"),
         vdom::attr(
             "title",
             "Distortion products of the sweep, relative to the direct sound; windowed out of the trace")},
        std::move(marks))));
  }
  panel.push_back(div("tf-cursor"));
  panel.push_back(div("tf-readout"));
  return vdom::el("div", {vdom::attr("class", "tf-panel ir")}, std::move(panel));
}

}  // namespace ui::tf_plot
