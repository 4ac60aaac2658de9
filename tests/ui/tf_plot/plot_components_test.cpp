// The plot components on the test document: the whole transfer-function plot and the sound-level
// view against golden markup, and the rules of their labels, shades, panels and arrival markers.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "src/ui/tf_plot/ir_panel.hpp"
#include "src/ui/tf_plot/panels.hpp"
#include "src/ui/tf_plot/tf_plot.hpp"
#include "tests/ui/tf_plot/plot_harness.hpp"
#include "vdom/html.hpp"

namespace ui::tf_plot {
namespace {

using plot_test::Rendered;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// Markup with one element per line. Set KORVANE_UPDATE_GOLDEN=1 to write it anew after a
// deliberate change.
void expect_golden(const std::string& html, const std::string& name) {
  // Only directly adjacent tags are split, so "<a><b>x</b></a>" becomes the three lines "<a>",
  // "<b>x</b>" and "</a>"; an element with plain text stays on one line, and a difference shows up
  // against a single element.
  const std::string text = std::regex_replace(html, std::regex("><"), ">\n<") + "\n";
  const std::string path = std::string(GOLDEN_DIR) + "/" + name + ".html";
  // getenv only tells whether the variable exists, so even an empty value turns on writing. The
  // stream is a temporary that closes at the end of this statement; the read below therefore sees
  // the complete new file, and the comparison passes in the same run.
  if (std::getenv("KORVANE_UPDATE_GOLDEN")) std::ofstream(path) << text;
  std::ifstream in(path);
  // A fatal assertion leaves only this helper. The calling test goes on with its next statement,
  // so a missing golden file doesn't hide the result of a later one.
  ASSERT_TRUE(in) << path;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(text, want.str()) << name;
}

// Fills in the optional parts together, so that one golden file covers them: all panels, marks,
// shades, arrivals, crossovers and one handle of each of the three shapes. Changing a value here
// changes the golden markup too.
TfPlotProps every_panel() {
  TfPlotProps p;
  p.show_ir = p.show_coh = p.show_mag = p.show_phase = p.show_rta = p.show_fill = true;
  p.show_reflect = true;
  p.rta_top = 90;
  p.rta_unit = "dBFS";
  p.ir_marks = {{2, -32.5f}, {3, -41}};
  p.live = true;
  p.shade_below = 60;
  p.shade_bands = {{100, 102}, {1000, 2000}};
  p.arrivals = {{0, 0}, {0.5f, -6}, {12.25f, -14.5f}};
  p.ir_span = 40;
  p.stored = {{7, 2}, {11, 5}};
  p.stored_seats = true;
  p.xovers = {3, 4};
  p.handles = {{1000, 6, "1", "c1", "Band 1", {HandleShape::Point{}}},
               {0, 0, "", "knee", "Low band", {HandleShape::Horizontal{40, 120}}},
               {5000, 30, "", "c2", "Cut", {HandleShape::Vertical{1, 2}}}};
  return p;
}

TEST(PlotComponents, GoldenMarkup) {
  Rendered plot(vdom::component(tf_plot, every_panel()));
  expect_golden(plot.h.html(), "tf_plot");

  // Three of the maxima are NaN and the two infinities, beside finite ones, so the golden file
  // fixes how both kinds are written out.
  SplViewProps spl{.z_db = 81.25f,
                   .a_db = 78,
                   .c_db = 80.04f,
                   .leq1_db = 77.5f,
                   .leq2_db = 76,
                   .z_max = 95.5f,
                   .a_max = NaN,
                   .c_max = INF,
                   .leq1_max = -INF,
                   .leq2_max = 90,
                   .leq1_label = "LAeq 1 min",
                   .leq2_label = "LAeq 15 min \u00b7 3 min so far",
                   .unit = "dB",
                   .rta_top = 100,
                   .rta_bottom = 40};
  Rendered view(vdom::component(spl_view, spl));
  expect_golden(view.h.html(), "spl_view");
}

TEST(PlotComponents, LabelSets) {
  // Joins the labels into one string, such as "+10@250 +0@500z ", where z marks the zero line. A
  // single comparison then covers text, position, order and count; the expected strings need the
  // trailing space.
  auto texts = [](const std::vector<GridLabel>& labels) {
    std::string out;
    for (const auto& l : labels) out += fmt::format("{}@{}{} ", l.text, l.position, l.zero ? "z" : "");
    return out;
  };
  // Positions run from 0 at the top to 1000 at the bottom. Here 40 dB fill that height, so each 10
  // dB step is 250 units.
  EXPECT_EQ(texts(mag_labels()), "+20@0 +10@250 +0@500z -10@750 -20@1000 ");
  EXPECT_EQ(texts(phase_labels()), "180\u00b0@0 90\u00b0@250 0\u00b0@500z -90\u00b0@750 -180\u00b0@1000 ");
  EXPECT_EQ(texts(coh_labels()), "1@0 0.5@500 0@1000 ");
  // The argument is the level at the top edge. 100 dB fill the height, which puts the 20 dB steps
  // 200 units apart.
  EXPECT_EQ(texts(spectrum_labels(-10)), "-10@0 -30@200 -50@400 -70@600 -90@800 -110@1000 ");

  struct Case {
    float top, bottom;
    const char* labels;
  };
  // A label sits at (top - level) / range * 1000. With 100 to 40 the range is 60 and 90 dB lands
  // at 10 / 60 * 1000 = 166.67. With 100 to 30 the steps grow to 20 dB counted from the top, so
  // the last label is 40 at 857.14 and the bottom edge has none. Reversed or non-finite limits
  // give no labels at all.
  const Case rta[] = {
      {100, 40, "100@0 90@166.66667 80@333.33334 70@500 60@666.6667 50@833.3333 40@1000 "},
      {100, 30, "100@0 80@285.7143 60@571.4286 40@857.1429 "},
      {100, 99.995f, "100@0 "},  // a range under 1 dB counts as 1
      {30, 40, ""},
      {NaN, 40, ""},
      {100, -INF, ""},
      {INF, 40, ""},
  };
  for (const auto& c : rta)
    EXPECT_EQ(texts(rta_labels(c.top, c.bottom)), c.labels) << c.top << " " << c.bottom;
  EXPECT_EQ(texts(spectrum_labels(NaN)), "");
  EXPECT_EQ(texts(spectrum_labels(INF)), "");

  // The scale is logarithmic from 20 Hz at 0 to 20 kHz at 1000, so 632.4555 Hz, the geometric mean
  // of the two ends, falls at 500. Frequencies outside are held at the nearer edge, and zero,
  // negative and NaN input goes to 0.
  for (auto [hz, x] : std::vector<std::pair<float, float>>{
           {0, 0}, {-5, 0}, {NaN, 0}, {20, 0}, {10, 0}, {20000, 1000}, {40000, 1000}, {632.4555f, 500}})
    EXPECT_NEAR(shade_x(hz), x, 1e-3) << hz;
}

TEST(PlotComponents, PanelShadesAndLabelPlaces) {
  // The unary plus turns the captureless lambda into a plain function pointer, the same kind of
  // argument as a named component function.
  Rendered panel(vdom::component(+[]() {
    return TfPanel({.kind = "mag",
                    .title = "T",
                    .labels = {{0, "a", false}, {500, "b", true}, {1000, "c", false}},
                    .freq_labels = true,
                    .shade_to = 0,
                    .shades = {{1000, 1001}, {2000, 1000}, {100, 1000}}});
  }));
  const std::string html = panel.h.html();
  // No left shade; narrow and reversed bands are drawn 3 units wide.
  EXPECT_EQ(html.find("<rect class=\"tf-shade\" x=\"0\""), std::string::npos);
  // 1000 Hz lies at log10(1000 / 20) / 3 * 1000 = 566.32. The band up to 1001 Hz would be only
  // about 0.14 units wide, so the minimum width applies.
  EXPECT_NE(html.find("x=\"566.32336\" y=\"0\" width=\"3\""), std::string::npos) << html;
  // The reversed band starts at its first frequency: 2000 Hz lies at log10(100) / 3 * 1000 =
  // 666.67. Its negative width is raised to the minimum as well.
  EXPECT_NE(html.find("x=\"666.6667\" y=\"0\" width=\"3\""), std::string::npos);
  // A band wide enough keeps its true extent: 100 Hz is at 232.99 and 1000 Hz at 566.32, a
  // difference of 333.33.
  EXPECT_NE(html.find("x=\"232.98999\" y=\"0\" width=\"333.33337\""), std::string::npos);
  EXPECT_NE(html.find("<line class=\"tf-grid zero\" x1=\"0\" x2=\"1000\" y1=\"500\" y2=\"500\">"),
            std::string::npos);
  // Labels at 0 and 1000 get an edge class, and the one between gets neither. The class slots stay
  // in the string when empty, so the doubled spaces in these patterns matter.
  EXPECT_NE(html.find("<div class=\"tf-label y top \" style=\"top: 0%\">a</div>"), std::string::npos);
  EXPECT_NE(html.find("<div class=\"tf-label y  \" style=\"top: 50%\">b</div>"), std::string::npos);
  EXPECT_NE(html.find("<div class=\"tf-label y  bottom\" style=\"top: 100%\">c</div>"), std::string::npos);
  // The bottom label takes 20 Hz's place.
  EXPECT_EQ(html.find(">20</div>"), std::string::npos);
  // log10(50 / 20) / 3 = 0.13265, written as a percentage of the panel's width.
  EXPECT_NE(html.find("<div class=\"tf-label x  \" style=\"left: 13.264667%\">50</div>"), std::string::npos)
      << html;
  EXPECT_NE(html.find("<div class=\"tf-label x  last\" style=\"left: 100%\">20k</div>"), std::string::npos);

  Rendered coh(vdom::component(+[]() {
    return TfPanel({.kind = "coh", .labels = {{0, "1", false}}, .freq_labels = true, .shade_to = 12.5f});
  }));
  const std::string top_only = coh.h.html();
  // This panel has a level label at the top but none at 1000, so the corner is free and 20 Hz is
  // shown.
  EXPECT_NE(top_only.find("<div class=\"tf-label x first \" style=\"left: 0%\">20</div>"), std::string::npos);
  EXPECT_NE(top_only.find("<rect class=\"tf-shade\" x=\"0\" y=\"0\" width=\"12.5\" height=\"1000\">"),
            std::string::npos);
}

TEST(PlotComponents, PanelsShownTitlesAndFrequencyLabels) {
  // Which panels carry frequency labels: (coh, rta, mag, phase) shown -> labels in each.
  struct Case {
    bool coh, rta, mag, phase;
    const char* labelled;
  };
  // Magnitude and phase carry frequency labels whenever they are shown, even both at once. In
  // these cases the spectrum gets them only without those two, and coherence only when it stands
  // alone.
  const Case cases[] = {
      {true, false, false, false, "coh "},    {true, true, false, false, "rta "},
      {true, true, true, false, "mag "},      {true, false, false, true, "phase "},
      {true, true, true, true, "mag phase "}, {false, false, false, false, ""},
  };
  for (const auto& c : cases) {
    TfPlotProps p;
    p.show_coh = c.coh;
    p.show_rta = c.rta;
    p.show_mag = c.mag;
    p.show_phase = c.phase;
    Rendered plot(vdom::component(tf_plot, p));
    std::string labelled;
    for (const char* kind : {"coh", "rta", "mag", "phase"}) {
      // The lookup compares the whole class attribute, and a hidden panel yields an empty
      // optional, which the next condition tests before it is dereferenced.
      auto panel = plot.h.doc.find("class", fmt::format("tf-panel {}", kind));
      // The 1k label stands for the whole set of frequency labels. The search is limited to this
      // panel's own markup, because a neighbour may carry the same text.
      if (panel && plot.h.doc.outer_html(*panel).find(">1k</div>") != std::string::npos)
        labelled += kind + std::string(" ");
    }
    EXPECT_EQ(labelled, c.labelled) << c.coh << c.rta << c.mag << c.phase;
    // The attribute is compared as a whole, so the blanks left by class slots that are empty for
    // these props count too.
    EXPECT_EQ(plot.attr("tf-plot", "class"), "tf-plot   no-reflect");
    // Hidden panels leave no element behind; an empty handle list renders no layer.
    EXPECT_EQ(plot.h.doc.find("class", "tf-handles"), std::nullopt);
    EXPECT_EQ(plot.h.doc.find("id", "tf-ir"), std::nullopt);
    EXPECT_EQ(plot.h.doc.find("id", "tf-mag").has_value(), c.mag);
    EXPECT_EQ(plot.h.doc.find("id", "tf-phase").has_value(), c.phase);
  }

  // The unit must match "dBFS" exactly, including case. Any other text tried here, the empty one
  // included, falls back to the SPL title.
  for (auto [unit, title] : std::vector<std::pair<const char*, const char*>>{{"dBFS", "Spectrum dBFS"},
                                                                             {"dB SPL", "Spectrum dB SPL"},
                                                                             {"dbfs", "Spectrum dB SPL"},
                                                                             {"", "Spectrum dB SPL"}}) {
    TfPlotProps p;
    p.show_rta = true;
    p.rta_unit = unit;
    Rendered plot(vdom::component(tf_plot, p));
    EXPECT_NE(plot.h.html().find(fmt::format("<div class=\"tf-title\">{}</div>", title)), std::string::npos)
        << unit;
  }
}

TEST(PlotComponents, ContextMenuReachesTheNewestCallback) {
  struct Props {
    vdom::Signal<int> which;
    // Props that always compare equal can't cause a render by themselves. The second render in
    // this test therefore comes from the component reading the signal.
    bool operator==(const Props&) const { return true; }
  };
  // Static storage lets the lambda below use the string without a capture; with a capture it could
  // no longer be converted to a function pointer.
  static std::string got;
  vdom::Signal<int> which(1);
  Rendered plot(vdom::component(
      +[](const Props& p) {
        TfPlotProps t;
        const int n = p.which();
        // Each render makes a closure holding its own n. If the plot kept calling the first one,
        // the second event would report "1 3" instead of "2 3".
        t.on_context_menu = vdom::use_callback<void(vdom::Event&)>(
            [n](vdom::Event& e) { got = fmt::format("{} {}", n, e.mouse().clientX); });
        return vdom::component(tf_plot, t);
      },
      Props{which}));
  plot.h.fire(plot.h.by_id("tf-plot"), "contextmenu", {{"clientX", 12}});
  EXPECT_EQ(got, "1 12");
  which.set(2);
  // The signal change only takes effect in the next render, so that has to run before the second
  // event is fired.
  plot.h.settle();
  plot.h.fire(plot.h.by_id("tf-plot"), "contextmenu", {{"clientX", 3}});
  EXPECT_EQ(got, "2 3");
}

TEST(IrPanel, GridLabelsAndArrivalMarkers) {
  std::vector<std::optional<std::size_t>> hovered;
  // The first arrival is the strongest and lies at 0 ms. The next two follow within 1.2 ms to make
  // their labels collide, while the one at 30 ms is far from the others.
  IrPanelProps props{.arrivals = {{0, 0}, {0.1f, -3}, {1.2f, -9.25f}, {30, -20}},
                     .ir_marks = {},
                     .on_arrival = [&](std::optional<std::size_t> i) { hovered.push_back(i); },
                     .ir_span = 40};
  Rendered ir(vdom::component(IrPanel, props));
  const std::string html = ir.h.html();
  // At a span of 40 ms the axis starts 2 ms before the direct sound and covers 42 ms in all. Time
  // 0 is thus at 2 / 42 * 1000 = 47.62, and 5 ms at 7 / 42 * 1000 = 166.67.
  EXPECT_NE(html.find("<line class=\"tf-grid zero\" x1=\"47.61905\" x2=\"47.61905\" y1=\"0\" y2=\"1000\">"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("x1=\"166.66667\" x2=\"166.66667\""), std::string::npos);  // 5 ms
  // The height covers 60 dB downwards from 0 dB, so the lines at 0, -20 and -40 dB are a third of
  // the panel apart.
  for (const char* level :
       {"y1=\"0\" y2=\"0\"", "y1=\"333.33334\" y2=\"333.33334\"", "y1=\"666.6667\" y2=\"666.6667\""})
    EXPECT_NE(html.find(level), std::string::npos) << level;
  EXPECT_NE(html.find("<div class=\"tf-label y top\" style=\"top: 0%\">0 dB</div>"), std::string::npos);
  EXPECT_NE(html.find("<div class=\"tf-label y \" style=\"top: 33.333336%\">-20 dB</div>"),
            std::string::npos);
  EXPECT_NE(html.find("<div class=\"tf-label x \" style=\"left: 4.7619047%\">0 ms</div>"), std::string::npos);
  EXPECT_NE(html.find("<div class=\"tf-label x last\" style=\"left: 100%\">40 ms</div>"), std::string::npos);
  EXPECT_EQ(std::regex_search(html, std::regex("last\" style=\"left: [0-9.]+%\">[0-35]+ ms")), false);
  EXPECT_EQ(html.find("tf-harmonics"), std::string::npos);

  // Markers: the direct sound is named and untitled; close labels stack into lanes; the left
  // edge keeps 40 pixels.
  std::vector<std::string> markers;
  // The three groups capture style, title and text. The pattern also fixes the attributes and
  // their order, so a marker with one more attribute wouldn't be found and the count below would
  // differ.
  std::regex marker("<div class=\"tf-arrival\" style=\"([^\"]*)\" title=\"([^\"]*)\">([^<]*)</div>");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), marker); it != std::sregex_iterator(); ++it)
    markers.push_back((*it)[1].str() + " | " + (*it)[2].str() + " | " + (*it)[3].str());
  const std::string hover = "Hover: the magnitude with this arrival taken out";
  // The marker at 1.2 ms is at 3.2 / 42 = 7.619 %. The first three take lanes 0, 1 and 2; the one
  // at 30 ms has room and returns to lane 0. The level -9.25 is an exact tie, which rounds to the
  // even digit and reads -9.2.
  EXPECT_EQ(markers, (std::vector<std::string>{
                         "left: max(4.7619047%, 40px); --lane: 0 |  | direct",
                         "left: max(4.9999995%, 40px); --lane: 1 | " + hover + " | +0.1 ms -3.0 dB",
                         "left: max(7.6190476%, 40px); --lane: 2 | " + hover + " | +1.2 ms -9.2 dB",
                         "left: max(76.190475%, 40px); --lane: 0 | " + hover + " | +30.0 ms -20.0 dB"}));

  // Markers carry no id attribute, so this probes the element ids in ascending order and takes the
  // i-th with the marker class. It relies on ids rising in marker order and staying below 4096;
  // at() throws when there are too few markers.
  auto arrival = [&](std::size_t i) {
    std::vector<vdom::ElementId> found;
    for (vdom::ElementId id = 1; id < 4096; ++id)
      if (ir.h.doc.exists(id) && ir.h.doc.attribute(id, "class") == std::optional<std::string>("tf-arrival"))
        found.push_back(id);
    return found.at(i);
  };
  // Enter and leave events don't bubble in a browser, so they are fired straight at the marker
  // with bubbling off.
  ir.h.fire(arrival(0), "mouseenter", {}, false);
  ir.h.fire(arrival(0), "mouseleave", {}, false);
  ir.h.fire(arrival(2), "mouseenter", {}, false);
  // Entering reports the index in the arrivals list and leaving reports an empty optional, so the
  // receiver can tell "no marker" from marker 0.
  EXPECT_EQ(hovered, (std::vector<std::optional<std::size_t>>{0, std::nullopt, 2}));
}

TEST(IrPanel, DistortionProductsAndNoArrivals) {
  Rendered ir(vdom::component(
      IrPanel,
      IrPanelProps{.arrivals = {}, .ir_marks = {{2, -65.29689f}, {3, -40}, {4, -71.21759f}}, .ir_span = 10}));
  const std::string html = ir.h.html();
  EXPECT_EQ(html.find("tf-arrival"), std::string::npos);
  // One decimal, as every other level read-out; a space between entries, so they never read
  // as one run of text.
  EXPECT_NE(html.find("<div class=\"tf-harmonics\" title=\"Distortion products of the sweep, relative to the "
                      "direct sound; windowed out of the trace\"><span>H2 -65.3 dB</span> <span>H3 -40.0 dB</span> "
                      "<span>H4 -71.2 dB</span></div>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find(">10 ms</div>"), std::string::npos);
  // The grid step is an eighth of the span: 1.25 ms here, and 5 ms at the span of 40 in the test
  // above. Whole steps are printed without decimals.
  EXPECT_NE(html.find(">1.25 ms</div>"), std::string::npos);
}

}  // namespace
}  // namespace ui::tf_plot
