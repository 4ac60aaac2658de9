// The main window in a real shell with its WebKitGTK page under a private Xvfb display, its
// engine a scripted one on the engine's port (in a network namespace of the program's own):
// a Frames line's way to the magnitude path in the page and the web content process's share of
// a core at 30 frames a second, and the window's and web content's shares beside those of a
// page in the same shell that draws nothing but the same four paths; a real Space key press to
// the run button's toggled state with the engine answering at once; the resident memory of the
// window and web content processes over a long run and repeated project opens. Beside the latencies, their floor: the round trip
// of a query the page answers at once, in the same run. The window composites as the shell
// chooses on this machine; the heavy frames are measured under both policies. Each label names
// the policy the web view ran under.
#include <gtk/gtk.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/window/main_loop.hpp"
#include "bench/window/policy_name.hpp"
#include "bench/window/private_network_run.hpp"
#include "bench/window/recorded_run.hpp"
#include "bench/window/repetitions.hpp"
#include "shell/acceleration.hpp"
#include "src/engine/client/endpoint.hpp"
#include "src/engine/settings/settings.hpp"
#include "src/proto/delta.hpp"
#include "src/ui/main_window/window/main_window.hpp"
#include "src/ui/main_window/startup/shell_config.hpp"
#include "tests/support/fake_engine.hpp"
#include "tests/support/process_cpu.hpp"
#include "tests/support/web_process.hpp"
#include "tests/support/window_driver.hpp"
#include "tests/support/x_window.hpp"
#include "vdom/html.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using window_bench::FrameShape;
using window_bench::frames_line;
using window_bench::turn_until;

constexpr auto FRAME_PERIOD = std::chrono::microseconds(1'000'000 / 30);
constexpr int TYPICAL_DRAWN = 4;
constexpr int HEAVY_DRAWN = 16;

// Wall-clock milliseconds, the clock the page's `performance.timeOrigin + performance.now()` reads.
double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// Stamps, in the page, each new magnitude path and each change of the run button's toggled
// state, with the time it was applied.
constexpr const char* STAMPS = R"(
(() => {
  if (window.benchStamps) return "ready";
  const now = () => performance.timeOrigin + performance.now();
  const stamps = window.benchStamps = {mag: [], run: []};
  // Found by id at each change: a re-render for another project may give the element that held
  // "tf-mag" another id (a stored trace's path) and put "tf-mag" on another.
  let d = document.getElementById("tf-mag").getAttribute("d");
  new MutationObserver(records => {
    if (!records.some(r => r.target.id === "tf-mag")) return;
    const next = document.getElementById("tf-mag").getAttribute("d");
    if (next !== d) stamps.mag.push(now());
    d = next;
  }).observe(document, {attributes: true, subtree: true, attributeFilter: ["d"]});
  const transport = document.querySelector(".kv-transport");
  const toggled = () => {
    const buttons = document.querySelectorAll(".kv-transport button");
    return buttons.length > 0 && buttons[buttons.length - 1].className.includes("toggled");
  };
  let on = toggled();
  new MutationObserver(() => {
    const next = toggled();
    if (next !== on) stamps.run.push(now());
    on = next;
  }).observe(transport, {attributes: true, childList: true, subtree: true});
  return "ready";
})()
)";

// The main window on a fresh configuration that shows the RTA (only heavy frames carry a
// spectrum), and its engine; one for the whole program: the engine's port is taken again only
// after a while. The window composites as the shell chooses on this machine, or as the user's
// override `gpu` says; another override opens the window again.
struct OpenWindow {
  std::optional<shell_test::WindowTestEnvironment> environment;
  std::optional<test_support::FakeEngine> engine;
  std::unique_ptr<shell_test::OpenShell> shell;
  std::string gpu;
  bool show_rta = true;  // only heavy frames carry a spectrum
  std::string error;

  OpenWindow() {
    if (!window_bench::private_port) {
      error = "network namespaces are refused: the engine's port is not this benchmark's";
      return;
    }
    environment.emplace();
    // The test environment's switch would keep WebKit from compositing whatever the shell chose.
    ::unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
    if (auto failure = environment->start_gtk()) {
      error = *failure;
      return;
    }
    engine.emplace(test_support::greeting(window_bench::project(TYPICAL_DRAWN)), engine::client::PORT);
    open();
  }

  void open() {
    engine::settings::Settings prefs;
    prefs.show_rta = show_rta;
    prefs.save();
    if (gpu.empty())
      ::unsetenv(vexa_desktop::acceleration::override_variable);
    else
      ::setenv(vexa_desktop::acceleration::override_variable, gpu.c_str(), 1);
    shell = shell_test::open_shell(ui::main_window::shell_config(), vdom::component(ui::main_window::main_window));
    if (!shell) {
      error = "the shell did not start";
      return;
    }
    if (!shell_test::run_until([&] { return gtk_widget_get_visible(GTK_WIDGET(window())); }, 30s) ||
        !shell_test::run_until([&] { return text("document.getElementById('tf-mag') !== null") == "true"; }, 30s) ||
        text(STAMPS) != "ready")
      error = "the window's page never showed its plot";
  }

  // The window closed, once its web content process has gone.
  void close() {
    const auto old_web = test_support::web_process();
    shell.reset();
    shell_test::run_until(
        [&] { return !old_web || !std::filesystem::exists("/proc/" + std::to_string(*old_web)); }, 30s);
  }

  // The window again under another override or with the spectrum panel shown or not.
  void reopen(std::string override_value, bool rta) {
    close();
    gpu = std::move(override_value);
    show_rta = rta;
    open();
  }

  // The policy the window's web view runs under.
  std::string policy() { return window_bench::policy_name(shell->window().web_view()); }

  GtkWindow* window() { return shell->window().window(); }
  std::string text(const std::string& script) {
    return shell_test::page_text(shell->window().web_view(), script).value_or("");
  }
  std::size_t stamps(const char* kind) {
    return std::size_t(std::stoul("0" + text(std::string("benchStamps.") + kind + ".length")));
  }
  std::vector<double> stamp_times(const char* kind) {
    return nlohmann::json::parse(text(std::string("JSON.stringify(benchStamps.") + kind + ")"))
        .get<std::vector<double>>();
  }
  // Milliseconds, the median of 50 round trips of a query the page answers at once.
  double query_floor_ms() {
    std::vector<double> ms;
    for (int i = 0; i < 50; ++i) {
      const auto t0 = Clock::now();
      text("1");
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return percentile(ms, 0.5);
  }
  // The engine opens `state`'s project; the window has taken it a moment later.
  void load(const proto::State& state) {
    engine->send(test_support::state_line(state));
    turn_until(Clock::now() + 500ms);
  }
};

// The window under the override `gpu` ("" for the shell's own choice) with `state`'s project,
// the spectrum panel shown when `rta` is set.
OpenWindow* open_window(benchmark::State& st, const proto::State& state, const std::string& gpu = "",
                        bool rta = true) {
  static OpenWindow w;
  if (w.error.empty() && (!w.shell || w.gpu != gpu || w.show_rta != rta)) w.reopen(gpu, rta);
  if (!w.error.empty()) {
    st.SkipWithError(w.error.c_str());
    return nullptr;
  }
  w.load(state);
  st.SetLabel("compositing " + w.policy());
  return &w;
}

// Typical frames at 30 a second, each waited for in the page: from the line's sending to the
// page's applying the new magnitude path.
void FrameToPage(benchmark::State& st) {
  auto w = open_window(st, window_bench::project(TYPICAL_DRAWN));
  if (!w) return;
  static int n = 0;  // the frame sent last, across the runs that share the window
  const std::size_t base = w->stamps("mag");
  std::vector<double> sent;
  for (auto _ : st) {
    const auto slot = Clock::now() + FRAME_PERIOD;
    sent.push_back(wall_ms());
    w->engine->send(frames_line(++n));
    if (!shell_test::run_until([&] { return w->stamps("mag") >= base + sent.size(); }, 5s))
      return st.SkipWithError("a frame never reached the magnitude path");
    turn_until(slot);
  }
  const std::vector<double> applied = w->stamp_times("mag");
  std::vector<double> ms;
  for (std::size_t i = 0; i < sent.size() && base + i < applied.size(); ++i) ms.push_back(applied[base + i] - sent[i]);
  st.counters["p50_ms"] = percentile(ms, 0.50);
  st.counters["p99_ms"] = percentile(ms, 0.99);
  st.counters["max_ms"] = percentile(ms, 1.0);
  st.counters["floor_query_ms"] = w->query_floor_ms();
}
BENCHMARK(FrameToPage)->Iterations(300)->Repetitions(3)->ComputeStatistics("min", window_bench::min_of)->UseRealTime()->Unit(benchmark::kMillisecond);

// Heavy frames (16 stored traces drawn, 10 arrivals, target and RTA) at 30 a second for 10 s,
// not waited for: the web content process's and this window process's CPU as a share of a core,
// and the web content process's resident memory after them. Once with compositing off and once
// with WebKit's own policy, whatever this machine offers.
void HeavyFramesCpuShare(benchmark::State& st, const std::string& gpu) {
  auto w = open_window(st, window_bench::project(HEAVY_DRAWN), gpu);
  if (!w) return;
  const auto web = test_support::web_process();
  if (!web) return st.SkipWithError("no web content process");
  const FrameShape heavy{.arrivals = 10, .rta = true};
  static int n = 0;
  double web_share = 0, window_share = 0;
  std::size_t reached = 0;
  for (auto _ : st) {
    const std::size_t before = w->stamps("mag");
    const double web0 = test_support::process_cpu_seconds(*web), own0 = test_support::process_cpu_seconds(::getpid());
    const auto start = Clock::now();
    for (int i = 0; i < 300; ++i) {
      w->engine->send(frames_line(n++, heavy));
      turn_until(start + (i + 1) * FRAME_PERIOD);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    web_share = (test_support::process_cpu_seconds(*web) - web0) / wall;
    window_share = (test_support::process_cpu_seconds(::getpid()) - own0) / wall;
    reached = w->stamps("mag") - before;
  }
  st.counters["web_cpu_percent"] = 100 * web_share;
  st.counters["window_cpu_percent"] = 100 * window_share;
  st.counters["paths_applied_of_300"] = double(reached);
  st.counters["web_mb"] = test_support::resident_mb(*web);
}
BENCHMARK_CAPTURE(HeavyFramesCpuShare, gpu_off, std::string("off"))->Iterations(1)->Repetitions(3)->ComputeStatistics("min", window_bench::min_of)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(HeavyFramesCpuShare, gpu_on, std::string("on"))->Iterations(1)->Repetitions(3)->ComputeStatistics("min", window_bench::min_of)->UseRealTime()->Unit(benchmark::kSecond);

// The four starting panels' kinds and the path each draws its live curve in.
constexpr const char* FLOOR_PANELS = R"([["ir", "tf-ir"], ["coh", "tf-coh"], ["mag", "tf-mag"], ["phase", "tf-phase"]])";

// Keeps, in the window's page, the four panels' paths as each frame left them, and answers
// where the panels are: what the floor page draws, in the same places.
constexpr const char* CAPTURE = R"(
(() => {
  const panels = %PANELS%;
  const frames = window.benchFrames = [];
  new MutationObserver(records => {
    if (frames.length >= 90 || !records.some(r => r.target.id === "tf-mag")) return;
    frames.push(panels.map(([, id]) => document.getElementById(id).getAttribute("d")));
  }).observe(document, {attributes: true, subtree: true, attributeFilter: ["d"]});
  return JSON.stringify(panels.map(([kind]) => {
    const panel = document.querySelector(".tf-panel." + kind), r = panel.getBoundingClientRect();
    return [r.left, r.top, r.width, r.height, getComputedStyle(panel).backgroundColor];
  }));
})()
)";

// The floor: a page of nothing but the four panels, each an SVG drawing stretched over the
// panel's place in the window with its one path, stroked as the window strokes its curves, the
// page itself drawing the recorded paths at 30 frames a second and touching a path only when
// it changed.
constexpr const char* FLOOR_PAGE = R"(
(() => {
  const rects = %RECTS%, frames = %FRAMES%;
  const ns = "http://www.w3.org/2000/svg";
  const paths = rects.map(([left, top, width, height, background]) => {
    const panel = document.createElement("div");
    panel.style.cssText = `position: absolute; box-sizing: border-box; left: ${left}px; top: ${top}px;
      width: ${width}px; height: ${height}px; border: 1px solid #888; background: ${background}`;
    const svg = document.createElementNS(ns, "svg");
    svg.setAttribute("viewBox", "0 0 1000 1000");
    svg.setAttribute("preserveAspectRatio", "none");
    svg.style.cssText = "position: absolute; inset: 0; width: 100%; height: 100%";
    const path = document.createElementNS(ns, "path");
    path.style.cssText = "fill: none; stroke: #3a7bd5; stroke-width: 1.5; vector-effect: non-scaling-stroke";
    svg.append(path);
    panel.append(svg);
    return [panel, path];
  });
  document.getElementById("main").style.display = "none";
  document.body.append(...paths.map(([panel]) => panel));
  let n = 0;
  setInterval(() => {
    const frame = frames[n++ % frames.length];
    paths.forEach(([, path], i) => {
      if (path.getAttribute("d") !== frame[i]) path.setAttribute("d", frame[i]);
    });
  }, 1000 / 30);
  return "ready";
})()
)";

std::string filled(std::string text, const std::string& name, const std::string& value) {
  return text.replace(text.find(name), name.size(), value);
}

vdom::Node empty_root() { return vdom::el("div", {}); }

// CPU shares of a core, this process's and a web content process's, from /proc.
struct CpuShares {
  double window = 0;
  double web = 0;
};

template <class Run>
CpuShares cpu_shares(pid_t web, Run run) {
  const double web0 = test_support::process_cpu_seconds(web), own0 = test_support::process_cpu_seconds(::getpid());
  const auto start = Clock::now();
  run(start);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  return {(test_support::process_cpu_seconds(::getpid()) - own0) / wall,
          (test_support::process_cpu_seconds(web) - web0) / wall};
}

// Typical frames at 30 a second for 10 s with the four starting panels (no spectrum panel), not
// waited for: this window process's and its web content process's CPU as a share of a core,
// beside their floor in the same run: the same shell's web view showing a page that draws the
// same four paths, as the window drew them, at 30 frames a second. The window process's own
// floor share is the cost of showing what the page painted.
void LiveWindowBesideFloorCpuShare(benchmark::State& st) {
  auto w = open_window(st, window_bench::project(TYPICAL_DRAWN), "", false);
  if (!w) return;
  static int n = 0;
  CpuShares live, floor;
  for (auto _ : st) {
    const auto web = test_support::web_process();
    if (!web) return st.SkipWithError("no web content process");
    const std::string rects = w->text(filled(CAPTURE, "%PANELS%", FLOOR_PANELS));
    // A second of frames first, so that the page is drawing them and the paths are recorded.
    const auto warm = Clock::now();
    for (int i = 0; i < 30; ++i) {
      w->engine->send(frames_line(n++));
      turn_until(warm + (i + 1) * FRAME_PERIOD);
    }
    live = cpu_shares(*web, [&](Clock::time_point start) {
      for (int i = 0; i < 300; ++i) {
        w->engine->send(frames_line(n++));
        turn_until(start + (i + 1) * FRAME_PERIOD);
      }
    });
    const std::string frames = w->text("JSON.stringify(benchFrames)");
    if (frames.size() < 3 || rects.size() < 3) return st.SkipWithError("the window's paths were not recorded");
    w->close();

    auto shell = shell_test::open_shell(ui::main_window::shell_config(), vdom::component(empty_root));
    if (!shell) return st.SkipWithError("the floor's shell did not start");
    gtk_widget_show_all(GTK_WIDGET(shell->window().window()));
    const auto page = [&](const std::string& script) {
      return shell_test::page_text(shell->window().web_view(), script).value_or("");
    };
    // Once the shell's page shows its (empty) root, which the floor then hides.
    if (!shell_test::run_until([&] { return page("document.querySelector('#main > div') !== null") == "true"; }, 30s) ||
        page(filled(filled(FLOOR_PAGE, "%RECTS%", rects), "%FRAMES%", frames)) != "ready")
      return st.SkipWithError("the floor page did not start");
    const auto floor_web = test_support::web_process();
    if (!floor_web) return st.SkipWithError("no web content process for the floor page");
    turn_until(Clock::now() + 1s);
    floor = cpu_shares(*floor_web, [](Clock::time_point start) { turn_until(start + 10s); });
    shell.reset();
    shell_test::run_until([&] { return !std::filesystem::exists("/proc/" + std::to_string(*floor_web)); }, 30s);
  }
  st.counters["window_cpu_percent"] = 100 * live.window;
  st.counters["web_cpu_percent"] = 100 * live.web;
  st.counters["both_cpu_percent"] = 100 * (live.window + live.web);
  st.counters["floor_window_cpu_percent"] = 100 * floor.window;
  st.counters["floor_web_cpu_percent"] = 100 * floor.web;
  st.counters["floor_both_cpu_percent"] = 100 * (floor.window + floor.web);
  st.counters["both_to_floor"] = (live.window + live.web) / std::max(floor.window + floor.web, 1e-9);
}
BENCHMARK(LiveWindowBesideFloorCpuShare)->Iterations(1)->Repetitions(3)->ComputeStatistics("min", window_bench::min_of)->UseRealTime()->Unit(benchmark::kSecond);

// Answers each Start or Stop the window sends, at once, with the run state and a frame.
class RunAnswerer {
 public:
  explicit RunAnswerer(test_support::FakeEngine& engine)
      : thread_([this, &engine](std::stop_token stop) {
          std::size_t seen = engine.received().size();
          while (!stop.stop_requested()) {
            const auto lines = engine.received();
            for (; seen < lines.size(); ++seen) {
              const bool start = lines[seen].find("Start") != std::string::npos;
              if (!start && lines[seen].find("Stop") == std::string::npos) continue;
              proto::Run run{.running = start, .status = start ? "Measuring" : ""};
              engine.send(test_support::delta_line(0, proto::delta::Run{run}) +
                          frames_line(0, {.running = start}));
              answered.fetch_add(1);
            }
            std::this_thread::sleep_for(100us);
          }
        }) {}
  std::atomic<int> answered{0};

 private:
  std::jthread thread_;
};

void KeyToPage(benchmark::State& st) {
  auto w = open_window(st, window_bench::project(TYPICAL_DRAWN, false));
  if (!w) return;
  RunAnswerer answerer(*w->engine);
  const std::string title = gtk_window_get_title(w->window());
  const std::size_t base = w->stamps("run");
  std::vector<double> pressed;
  for (auto _ : st) {
    pressed.push_back(wall_ms());
    if (!test_support::press_key_in(title, "space", 5s))
      return st.SkipWithError("the window was not found to press Space in");
    if (!shell_test::run_until([&] { return w->stamps("run") >= base + pressed.size(); }, 5s))
      return st.SkipWithError("Space never toggled the run button");
    turn_until(Clock::now() + 100ms);
  }
  const std::vector<double> toggled = w->stamp_times("run");
  std::vector<double> ms;
  for (std::size_t i = 0; i < pressed.size() && base + i < toggled.size(); ++i)
    ms.push_back(toggled[base + i] - pressed[i]);
  st.counters["p50_ms"] = percentile(ms, 0.50);
  st.counters["p95_ms"] = percentile(ms, 0.95);
  st.counters["floor_query_ms"] = w->query_floor_ms();
  st.counters["answered"] = answerer.answered.load();
}
BENCHMARK(KeyToPage)->Iterations(40)->Repetitions(3)->ComputeStatistics("min", window_bench::min_of)->UseRealTime()->Unit(benchmark::kMillisecond);

// Resident memory: after opening the 100-trace project, after 1,800 frames (the warm-up), after
// 18,000 frames (10 minutes at 30 a second, sent as fast as the window takes them), and after
// opening and closing the project 20 times.
void WindowMemory(benchmark::State& st) {
  const proto::State opened = window_bench::project(TYPICAL_DRAWN);
  auto w = open_window(st, opened);
  if (!w) return;
  const auto web = test_support::web_process();
  if (!web) return st.SkipWithError("no web content process");
  const std::size_t base = w->stamps("mag");
  const auto take = [&](const char* when) {
    turn_until(Clock::now() + 1s);
    st.counters[std::string("window_mb_") + when] = test_support::resident_mb(::getpid());
    st.counters[std::string("web_mb_") + when] = test_support::resident_mb(*web);
  };
  // Each frame is waited for in the page every 100 frames, so the window is never far behind.
  static int n = 0;
  const int first = n;
  const auto frames = [&](int count) {
    for (int i = 0; i < count; ++i) {
      w->engine->send(frames_line(n++));
      turn_until(Clock::now() + 2ms);
      if (i % 100 == 99) shell_test::run_until([&] { return w->stamps("mag") + 5 >= base + std::size_t(n - first); }, 5s);
    }
  };
  for (auto _ : st) {
    take("opened");
    frames(1'800);
    take("warm");
    frames(16'200);
    take("after_frames");
    for (int i = 0; i < 20; ++i) {
      w->load(proto::State{});
      w->load(opened);
    }
    take("after_reopens");
  }
  st.counters["paths_applied"] = double(w->stamps("mag") - base);
}
BENCHMARK(WindowMemory)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
