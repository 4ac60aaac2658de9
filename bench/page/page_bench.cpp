// A window's page as its components talk to it: a real WebKitGTK page under a private Xvfb
// display. The query round trip (a script that returns at once, from start to the native
// side's result) and the evaluation of a 60 KB value at 30 per second, as plot data arrive,
// beside its floor: the round trip of a query that returns at once, in the same run.
#include <gtk/gtk.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.hpp"
#include "shell/shared_context.hpp"
#include "tests/support/display.hpp"
#include "vdom/document.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

std::shared_ptr<vdom::Document> page_document;

vdom::Node root() {
  page_document = vdom::use_hook<std::shared_ptr<vdom::Document>>([] { return vdom::document(); });
  return vdom::el("p", {vdom::attr("id", "ready")}, {vdom::text("ready")});
}

void turn_until(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

// One window for every benchmark of the run.
struct Window {
  test_support::WindowEnvironment environment;
  std::shared_ptr<vexa_desktop::SharedContext> shared;
  std::unique_ptr<vexa_desktop::app::App> app;
  std::string error;

  Window() {
    if (!environment.display().ok() || !gtk_init_check(nullptr, nullptr)) {
      error = "no display for the window";
      return;
    }
    auto started = vexa_desktop::SharedContext::start();
    if (!started) {
      error = started.error();
      return;
    }
    shared = *started;
    vexa_desktop::config::Config config;
    config.window.inner_size = {800, 600};
    app = std::make_unique<vexa_desktop::app::App>(vdom::component(root), config, shared, [] {});
    app->dispatch(vexa_desktop::LoopStarted{});
    turn_until([] { return page_document != nullptr; });
    // The page has started once a query comes back.
    evaluate("return 1;");
  }

  // Evaluates `script` and turns the loop until its result is in.
  void evaluate(const std::string& script) {
    auto done = std::make_shared<bool>(false);
    shared->executor().spawn(
        [](std::unique_ptr<vdom::Evaluator> e, std::shared_ptr<bool> done) -> vdom::Task<void> {
          co_await e->join();
          *done = true;
        }(page_document->eval(script), done));
    turn_until([&] { return *done; });
  }
};

Window& window() {
  static Window w;
  return w;
}

void report(benchmark::State& state, std::vector<double>& ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

void QueryRoundTrip(benchmark::State& state) {
  Window& w = window();
  if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
  std::vector<double> ms;
  for (auto _ : state) {
    auto start = Clock::now();
    w.evaluate("return 1;");
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  report(state, ms);
}
BENCHMARK(QueryRoundTrip)->Iterations(500)->Unit(benchmark::kMillisecond);

// A 60 KB value (plot paths) handed to the page 30 times a second; the time is the
// evaluation's, and frame_share its part of the 33 ms between two values.
void SixtyKilobyteValueAtThirtyPerSecond(benchmark::State& state) {
  Window& w = window();
  if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
  std::string path = "M0 0";
  for (int i = 0; path.size() < 60 * 1024; ++i)
    path += " L" + std::to_string(i % 1000) + " " + std::to_string(i * 7 % 1000) + ".5";
  const std::string script = "window.plotPath = " + json(path).dump() + "; return window.plotPath.length;";
  std::vector<double> ms;
  auto next = Clock::now();
  for (auto _ : state) {
    std::this_thread::sleep_until(next);
    next += std::chrono::milliseconds(33);
    auto start = Clock::now();
    w.evaluate(script);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  report(state, ms);
  if (!ms.empty()) state.counters["frame_share"] = ms[ms.size() / 2] / 33.3;
  std::vector<double> floor;
  for (int i = 0; i < 100; ++i) {
    auto start = Clock::now();
    w.evaluate("return 1;");
    floor.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(floor.begin(), floor.end());
  state.counters["floor_query_median_ms"] = floor[floor.size() / 2];
}
BENCHMARK(SixtyKilobyteValueAtThirtyPerSecond)->Iterations(150)->Unit(benchmark::kMillisecond);

}  // namespace
