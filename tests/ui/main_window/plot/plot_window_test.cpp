// The plot in a real window (WebKitGTK under Xvfb) on the window's own style sheets, its page
// script fed by the test as the frames loop feeds it: elements the script wrote keep their role
// when the plot renders again, and the impulse panel's arrival labels stay clear of its labels.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/desktop_context.hpp"
#include "src/engine/tf/grid.hpp"
#include "src/ui/main_window/startup/page_head.hpp"
#include "src/ui/tf_plot/build_paths.hpp"
#include "src/ui/tf_plot/readout.hpp"
#include "src/ui/tf_plot/tf_plot.hpp"
#include "tests/support/window_driver.hpp"
#include "vdom/document.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;
using ui::tf_plot::TfPlotProps;

struct Page {
  std::optional<vdom::Signal<TfPlotProps>> props;
  std::shared_ptr<vdom::Document> document;
  std::uint32_t generation = 0;
};
Page page;

// The plot at a plot area's size, with the props the test sets.
vdom::Node plot() {
  page.generation = vexa_desktop::desktop_context::use_page_generation();
  page.document = vdom::document();
  auto props = vdom::use_signal(TfPlotProps{});
  page.props = props;
  return vdom::el("div", {vdom::attr("style", "display: flex; flex-direction: column; width: 900px; height: 640px")},
                  {vdom::component(ui::tf_plot::tf_plot, props())});
}

class PlotWindow : public testing::Test {
 protected:
  void SetUp() override {
    page = Page{};
    environment.emplace();
    auto failure = environment->start_gtk();
    ASSERT_FALSE(failure) << *failure;
    vexa_desktop::config::Config config;
    config.window.title = "Plot";
    config.window.inner_size = {1000, 700};
    config.custom_head = ui::main_window::page_head();
    shell = open_shell(config, vdom::component(plot));
    ASSERT_TRUE(shell);
    ASSERT_TRUE(run_until([&] { return page.props.has_value() && text("String(!!document.getElementById('tf-plot'))") == "true"; }, 120s));
    ASSERT_TRUE(run_until([&] { return text("getComputedStyle(document.body).fontFamily").find("Inter") != std::string::npos; }, 60s))
        << "the style sheets never loaded";
  }
  void TearDown() override { shell.reset(); }

  WebKitWebView* view() { return shell->window().web_view(); }
  std::string text(const std::string& script) { return page_text(view(), script).value_or("<no answer>"); }
  bool shows(const std::string& script, const std::string& expected) {
    return run_until([&] { return text(script) == expected; }, 60s);
  }
  // Renders the plot with these props and waits until the page holds `count` elements `selector` finds.
  void render(TfPlotProps props, const std::string& selector, std::size_t count) {
    page.props->set(std::move(props));
    ASSERT_TRUE(shows("String(document.querySelectorAll('" + selector + "').length)", std::to_string(count)))
        << selector;
  }
  // A batch through the page script, as the frames loop sends it; waits until it is applied.
  void send(const ui::tf_plot::Updates& updates) {
    ASSERT_TRUE(script.send(*page.document, page.generation, updates)) << "the page script is gone";
    const auto& last = updates.back();
    ASSERT_TRUE(shows("String(document.getElementById('" + last.id + "')?.getAttribute('" + last.attribute + "'))",
                      last.value));
  }

  // Waits until the page has painted what it holds: two frames later.
  void pause_for_paint() {
    text(
        "window.painted = false; requestAnimationFrame(() => requestAnimationFrame(() => { window.painted = "
        "true; }))");
    ASSERT_TRUE(shows("String(window.painted)", "true"));
  }

  // A wide plot, and the narrow, short one of a small window with both panes open.
  static constexpr const char* PLOT_SIZES[] = {"900px 640px", "560px 400px"};
  // The plot's box at one of PLOT_SIZES.
  void size_plot(const std::string& size) {
    const auto space = size.find(' ');
    text("(s => { s.width = '" + size.substr(0, space) + "'; s.height = '" + size.substr(space + 1) +
         "'; })(document.getElementById('tf-plot').parentElement.style)");
  }

  std::optional<WindowTestEnvironment> environment;
  std::unique_ptr<OpenShell> shell;
  ui::tf_plot::ReadoutScript script;
};

// What the window shows, pixel by pixel.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;
  std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

Picture picture(WebKitWebView* view) {
  const auto png =
      std::filesystem::temp_directory_path() / ("plot_window_test_" + std::to_string(::getpid()) + ".png");
  Picture out;
  if (!write_snapshot(view, png)) return out;
  cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
  std::filesystem::remove(png);
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    out.width = cairo_image_surface_get_width(surface);
    out.height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x)
        out.rgb.push_back(reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xffffff);
  }
  cairo_surface_destroy(surface);
  return out;
}

// The largest change of one colour channel between two pixels.
int change(std::uint32_t a, std::uint32_t b) {
  int most = 0;
  for (int shift : {0, 8, 16})
    most = std::max(most, std::abs(int(a >> shift & 0xff) - int(b >> shift & 0xff)));
  return most;
}

TfPlotProps magnitude(std::vector<std::pair<std::uint64_t, std::uint32_t>> stored, std::vector<std::uint32_t> xovers,
                      std::vector<std::pair<float, float>> bands = {}) {
  TfPlotProps p;
  p.show_mag = true;
  p.stored = std::move(stored);
  p.xovers = std::move(xovers);
  p.shade_bands = std::move(bands);
  return p;
}

// Every magnitude path drawn by the page script keeps the curve written to its id: a path of
// another role, new or reused, never shows it. Each step is how the list changes in use: a
// capture adds a stored trace, a new source a crossover curve, a deleted trace goes.
TEST_F(PlotWindow, APathTheScriptDrewNeverTakesAnotherRole) {
  render(magnitude({}, {}), ".tf-panel.mag path", 9);
  // Each path's drawing, told apart by its height.
  const std::string drawn =
      "[...document.querySelectorAll('.tf-panel.mag path')].filter(p => p.getAttribute('d'))"
      ".map(p => p.id + '=' + p.getAttribute('d')).join(' ')";
  send({{"tf-mag", "d", "M0 400L1000 400"}, {"tf-eq-curve", "d", "M0 450L1000 450"},
        {"tf-target", "d", "M0 500L1000 500"}});
  ASSERT_EQ(text(drawn), "tf-mag=M0 400L1000 400 tf-eq-curve=M0 450L1000 450 tf-target=M0 500L1000 500");

  struct Step {
    const char* what;
    TfPlotProps props;
    std::size_t paths;
  };
  const std::vector<Step> steps = {
      {"a first capture", magnitude({{0, 0}}, {}), 10},
      {"a new source", magnitude({{0, 0}}, {1}), 11},
      {"a second capture and source", magnitude({{0, 0}, {1, 1}}, {1, 2}), 13},
      {"a band shaded", magnitude({{0, 0}, {1, 1}}, {1, 2}, {{200, 400}}), 13},
      {"the first trace deleted", magnitude({{1, 1}}, {1, 2}), 12},
  };
  std::string expected = "tf-mag=M0 400L1000 400 tf-eq-curve=M0 450L1000 450 tf-target=M0 500L1000 500";
  for (const auto& step : steps) {
    render(step.props, ".tf-panel.mag path", step.paths);
    EXPECT_EQ(text(drawn), expected) << step.what;
  }
  // A stored curve drawn, then its trace deleted and another one's key in the list.
  send({{"tf-stored-mag-1", "d", "M0 600L1000 600"}});
  render(magnitude({{2, 3}}, {1, 2}), "#tf-stored-mag-2", 1);
  EXPECT_EQ(text(drawn), expected);
  EXPECT_EQ(text("String(document.querySelectorAll('.tf-panel.mag path').length)"), "12");
}

// The pointer rests over the impulse panel while a run starts: the read-out the script shows
// stays the read-out as arrival markers and distortion products appear, and the title stays put.
TEST_F(PlotWindow, TheImpulseReadOutStaysItselfWhenMarkersAppear) {
  TfPlotProps p;
  p.show_ir = true;
  render(p, ".tf-panel.ir .tf-readout", 1);
  send({{"tf-plot", "data-ir", "-60,-60,-60"}});
  const double x = std::stod(text("(() => { const r = document.querySelector('.tf-panel.ir').getBoundingClientRect();"
                                  " return String(r.left + r.width * 0.7); })()"));
  const double y = std::stod(text("(() => { const r = document.querySelector('.tf-panel.ir').getBoundingClientRect();"
                                  " return String(r.top + r.height * 0.6); })()"));
  pointer_event(view(), GDK_MOTION_NOTIFY, x, y);
  const std::string readout = "document.querySelector('.tf-panel.ir .tf-readout.on')?.textContent ?? ''";
  ASSERT_TRUE(run_until([&] { return text(readout).ends_with("-60 dB"); }, 30s)) << text(readout);

  struct Step {
    const char* what;
    std::vector<engine::tf::Arrival> arrivals;
    std::vector<std::pair<std::uint8_t, float>> marks;
  };
  const std::vector<Step> steps = {
      {"the first arrivals", {{0, 0}, {1.5f, -6}}, {}},
      {"more arrivals", {{0, 0}, {1.5f, -6}, {1.8f, -9}, {12, -20}}, {}},
      {"distortion products", {{0, 0}, {1.5f, -6}, {1.8f, -9}, {12, -20}}, {{2, -40}, {3, -52}}},
      {"fewer arrivals", {{0, 0}}, {{2, -40}}},
  };
  const std::string title = "document.querySelector('.tf-panel.ir .tf-title')";
  for (const auto& step : steps) {
    p.arrivals = step.arrivals;
    p.ir_marks = step.marks;
    render(p, ".tf-panel.ir .tf-arrival", step.arrivals.size());
    // The next batch refreshes the read-out under the still pointer.
    send({{"tf-plot", "data-ir", "-61,-61,-61"}, {"tf-plot", "data-ir-ms", std::to_string(40 + step.arrivals.size())}});
    EXPECT_EQ(text(title + ".textContent"), "Impulse response") << step.what;
    EXPECT_EQ(text(title + ".getAttribute('style') ?? ''"), "") << step.what;
    EXPECT_EQ(text(title + ".className"), "tf-title") << step.what;
    EXPECT_EQ(text("String(document.querySelectorAll('.tf-panel.ir .tf-readout').length)"), "1") << step.what;
    EXPECT_TRUE(text(readout).ends_with("-61 dB")) << step.what << ": " << text(readout);
    EXPECT_EQ(text("String([...document.querySelectorAll('.tf-panel.ir .tf-arrival')]"
                   ".every(a => /^(direct|[+-][0-9.]+ ms -?[0-9.]+ dB)$/.test(a.textContent)))"),
              "true")
        << step.what;
  }
}

// Arrival labels close together, at the panel's left edge and at its right end, in a short
// impulse panel over three others: none covers an axis label, the title or the distortion
// products, or leaves the panel at its left, top or bottom.
TEST_F(PlotWindow, ArrivalLabelsStayClearOfTheImpulsePanelsLabels) {
  const std::string overlaps = R"((() => {
    const panel = document.querySelector('.tf-panel.ir');
    const p = panel.getBoundingClientRect();
    const box = (e) => e.getBoundingClientRect();
    const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    const name = (e) => e.className + ' "' + e.textContent + '"';
    const others = [...panel.querySelectorAll('.tf-label, .tf-title, .tf-harmonics')];
    const labels = [...panel.querySelectorAll('.tf-arrival')];
    const out = [];
    labels.forEach((a) => {
      const r = box(a);
      if (r.left < p.left || r.top < p.top || r.bottom > p.bottom) out.push(name(a) + ' leaves the panel');
      for (const o of others) if (meet(r, box(o))) out.push(name(a) + ' covers ' + name(o));
    });
    return out.join('; ');
  })())";
  struct Case {
    const char* what;
    std::vector<engine::tf::Arrival> arrivals;
    float span;
    std::vector<std::pair<std::uint8_t, float>> marks;
  };
  const std::vector<Case> cases = {
      {"early reflections", {{0, 0}, {0.3f, -21}, {0.9f, -15}, {1.6f, -24}, {12, -30}}, 40, {}},
      {"with distortion products", {{0, 0}, {0.3f, -21}, {2.5f, -6}, {3, -9}}, 40, {{2, -38}, {3, -45}}},
      {"arrivals at the right end", {{0, 0}, {37, -12}, {38.5f, -18}, {39.9f, -27}}, 40, {{2, -38}}},
      {"a long view", {{0, 0}, {0.2f, -3}, {0.4f, -6}, {0.6f, -9}, {150, -20}}, 160, {}},
  };
  for (const char* size : PLOT_SIZES) {
    size_plot(size);
    for (const auto& c : cases) {
      TfPlotProps p;
      p.show_ir = p.show_coh = p.show_mag = p.show_phase = true;
      p.arrivals = c.arrivals;
      p.ir_span = c.span;
      p.ir_marks = c.marks;
      render(p, ".tf-panel.ir .tf-arrival", c.arrivals.size());
      EXPECT_EQ(text(overlaps), "") << size << ", " << c.what;
    }
  }
}

// A sweep's four distortion products read as four entries, apart from one another, and clear
// of the title in a short plot too.
TEST_F(PlotWindow, DistortionProductsStandApart) {
  const std::string apart = R"((() => {
    const panel = document.querySelector('.tf-panel.ir');
    const title = panel.querySelector('.tf-title').getBoundingClientRect();
    const spans = [...panel.querySelectorAll('.tf-harmonics span')].map((e) => e.getBoundingClientRect());
    const gaps = spans.slice(1).map((r, i) => Math.round(r.left - spans[i].right));
    const out = gaps.filter((g) => g < 8).map((g) => 'a gap of ' + g + ' px');
    if (spans[0].left < title.right) out.push('over the title');
    return out.join('; ');
  })())";
  for (const char* size : PLOT_SIZES) {
    size_plot(size);
    TfPlotProps p;
    p.show_ir = p.show_mag = true;
    p.ir_marks = {{2, -65.29689f}, {3, -68.807816f}, {4, -71.21759f}, {5, -71.511444f}};
    render(p, ".tf-panel.ir .tf-harmonics span", 4);
    EXPECT_EQ(text("document.querySelector('.tf-harmonics').textContent"), "H2 -65.3 dB H3 -68.8 dB H4 -71.2 dB H5 -71.5 dB");
    EXPECT_EQ(text(apart), "") << size;
  }
}

// The direct sound peaks at 0 dB, the top of the level scale: the curve there, and arrival
// labels before and after it, stay clear of the panel's title, in a wide and a short plot.
TEST_F(PlotWindow, TheImpulseCurveAndArrivalLabelsStayClearOfTheTitle) {
  const std::string clear = R"((() => {
    const panel = document.querySelector('.tf-panel.ir');
    const title = panel.querySelector('.tf-title').getBoundingClientRect();
    const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    const out = [];
    const curve = document.getElementById('tf-ir').getBoundingClientRect();
    const half = parseFloat(getComputedStyle(document.getElementById('tf-ir')).strokeWidth) / 2;
    if (curve.top - half < title.bottom) out.push('the curve reaches ' + (curve.top - half) + ', the title ends at ' + title.bottom);
    for (const a of panel.querySelectorAll('.tf-arrival'))
      if (meet(a.getBoundingClientRect(), title)) out.push('"' + a.textContent + '" covers the title');
    return out.join('; ');
  })())";
  // A spike to 0 dB at 0 ms, where the view's span puts it.
  const auto spike = [](float span) {
    const std::string x = std::to_string(2 / (span + 2) * 1000);
    return "M0 1000L" + x + " 1000L" + x + " 0L" + x + " 1000L1000 1000Z";
  };
  struct Case {
    const char* what;
    std::vector<engine::tf::Arrival> arrivals;
    float span;
  };
  const std::vector<Case> cases = {
      {"a chirp's arrival just before the direct sound", {{-0.3f, -25}, {0, 0}}, 10},
      {"arrivals close after it", {{0, 0}, {0.2f, -12}, {0.5f, -18}}, 40},
      {"a long view", {{-0.3f, -25}, {0, 0}, {3, -9}}, 160},
  };
  for (const char* size : PLOT_SIZES) {
    size_plot(size);
    for (const auto& c : cases) {
      TfPlotProps p;
      p.show_ir = p.show_coh = p.show_mag = p.show_phase = true;
      p.arrivals = c.arrivals;
      p.ir_span = c.span;
      render(p, ".tf-panel.ir .tf-arrival", c.arrivals.size());
      send({{"tf-ir", "d", spike(c.span)}});
      EXPECT_EQ(text(clear), "") << size << ", " << c.what;
    }
  }
}

// A coherence of 1 draws along the panel's top and of 0 along its bottom: both lines are drawn
// whole, not cut by the drawing's edge, and stand at least a pixel clear of the panel's border,
// in the light theme as in the dark one.
TEST_F(PlotWindow, CoherenceAtOneAndZeroIsDrawnClearOfTheBorder) {
  TfPlotProps p;
  p.show_coh = p.show_mag = true;
  render(p, "#tf-coh", 1);
  send({{"tf-coh", "d", "M0 0L500 0L500 1000L1000 1000"}});
  const std::string clearance = R"((() => {
    const panel = document.querySelector('.tf-panel.coh');
    const svg = panel.querySelector('svg');
    const path = document.getElementById('tf-coh');
    const p = panel.getBoundingClientRect();
    const inner = {top: p.top + panel.clientTop, bottom: p.top + panel.clientTop + panel.clientHeight};
    const clip = getComputedStyle(svg).overflow === 'visible' ? inner : svg.getBoundingClientRect();
    const line = path.getBoundingClientRect();
    const half = parseFloat(getComputedStyle(path).strokeWidth) / 2;
    const top = line.top - half, bottom = line.bottom + half;
    return [top >= clip.top, bottom <= clip.bottom, top >= inner.top + 1, bottom <= inner.bottom - 1].join(' ');
  })())";
  for (const char* theme : {"light", "dark"}) {
    text(std::string("document.body.className = '") + theme + "'");
    EXPECT_EQ(text(clearance), "true true true true") << theme;
  }
}

// The coherence and the impulse response are areas closed along the drawing's bottom and
// sides. A coherence of 1 fills its panel evenly, and nothing along the panel's edges stands out
// from the area's inside; an impulse response at its floor draws nothing at all. Each panel is
// compared, pixel by pixel, with the bare panel before the areas came (its grid hidden, so that
// every pixel of the drawing shows the panel's background), in both themes.
TEST_F(PlotWindow, TheCoherenceAndImpulseAreasHaveNoOutline) {
  TfPlotProps p;
  p.show_ir = p.show_coh = p.show_mag = true;
  render(p, "#tf-coh", 1);
  text("document.head.insertAdjacentHTML('beforeend', '<style>.tf-grid { display: none }</style>')");
  // The builder's own areas: coherence 1 at every point, the impulse response at its floor.
  std::vector<engine::tf::Point> coherent;
  for (float f : engine::tf::point_freq()) coherent.push_back({f, -6, 0, 1});
  const std::vector<float> floor(600, -60);
  ui::tf_plot::PlotData data;
  data.current = coherent;
  data.ir = floor;
  ui::tf_plot::Updates areas;
  for (auto& u : ui::tf_plot::build_paths(data).updates)
    if (u.id == "tf-coh" || u.id == "tf-ir") areas.push_back(u);
  ASSERT_EQ(areas.size(), 2u);
  ui::tf_plot::Updates cleared = areas;
  for (auto& u : cleared) u.value = "";

  struct Box {
    int left, top, right, bottom;
  };
  const auto box = [&](const std::string& selector) {
    const std::string r =
        "(() => { const r = document.querySelector('" + selector + "').getBoundingClientRect(); return ";
    return Box{int(std::floor(std::stod(text(r + "r.left; })()")))),
               int(std::floor(std::stod(text(r + "r.top; })()")))),
               int(std::ceil(std::stod(text(r + "r.right; })()")))),
               int(std::ceil(std::stod(text(r + "r.bottom; })()"))))};
  };
  // Pixels of the panel that show the background in `bare` and change in `drawn` by more than
  // `inside` does (plus one step for rounding).
  const auto standing_out = [](const Picture& bare, const Picture& drawn, const Box& b,
                               std::uint32_t background, int inside) {
    std::vector<std::string> out;
    for (int y = b.top; y < b.bottom; ++y)
      for (int x = b.left; x < b.right; ++x)
        if (bare.at(x, y) == background && change(bare.at(x, y), drawn.at(x, y)) > inside + 1)
          out.push_back(std::to_string(x - b.left) + "," + std::to_string(y - b.top));
    return out;
  };
  const auto first = [](std::vector<std::string> v) {
    v.resize(std::min<std::size_t>(v.size(), 8));  // the pixels a failure names
    return ::testing::PrintToString(v);
  };

  for (const char* theme : {"light", "dark"}) {
    text(std::string("document.body.className = '") + theme + "'");
    send(cleared);
    pause_for_paint();
    const Picture bare = picture(view());
    send(areas);
    pause_for_paint();
    const Picture drawn = picture(view());
    ASSERT_GT(drawn.width, 0) << "no picture of the window";

    const Box coh = box(".tf-panel.coh");
    const Box ir = box(".tf-panel.ir");
    // The middle of the coherence drawing, a quarter down: clear of the title and the 0.5 line.
    const int cx = (coh.left + coh.right) / 2, cy = coh.top + (coh.bottom - coh.top) / 4;
    const std::uint32_t background = bare.at(cx, cy);
    const int inside = change(bare.at(cx, cy), drawn.at(cx, cy));
    EXPECT_GT(inside, 8) << theme << ": the coherence area is not filled";
    const auto coh_out = standing_out(bare, drawn, coh, background, inside);
    EXPECT_TRUE(coh_out.empty()) << theme << ": " << coh_out.size()
                                 << " pixels of the coherence panel stand out, at " << first(coh_out);
    const auto ir_out = standing_out(bare, drawn, ir,
                                     bare.at((ir.left + ir.right) / 2, ir.top + (ir.bottom - ir.top) / 2), 0);
    EXPECT_TRUE(ir_out.empty()) << theme << ": an impulse response at its floor draws " << ir_out.size()
                                << " pixels, at " << first(ir_out);
  }
}

}  // namespace
