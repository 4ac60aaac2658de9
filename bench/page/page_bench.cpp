// A window's page as its components talk to it: a real WebKitGTK page under a private Xvfb
// display. The query round trip (a script that returns at once, from start to the native
// side's result) and the evaluation of a 60 KB value at 30 per second, as plot data arrive,
// beside its floor: the round trip of a query that returns at once, in the same run. And what
// values sent to a running script leave in the web content process.
#include <gtk/gtk.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <expected>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.hpp"
#include "shell/shared_context.hpp"
#include "tests/support/display.hpp"
#include "tests/support/web_process.hpp"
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

// Turns the loop until `until`, waking at that time at the latest.
void turn_until_time(Clock::time_point until) {
  while (Clock::now() < until) {
    bool fired = false;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    const guint source = g_timeout_add(
        guint(std::max<long>(ms, 0)),
        [](gpointer data) -> gboolean {
          *static_cast<bool*>(data) = true;
          return G_SOURCE_REMOVE;
        },
        &fired);
    g_main_context_iteration(nullptr, TRUE);
    if (!fired) g_source_remove(source);
  }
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
    auto evaluator = page_document->eval(script);
    await(evaluator->join());
  }

  // Turns the loop until `task` has ended; its answer.
  std::expected<json, std::string> await(vdom::Task<std::expected<json, std::string>> task) {
    auto out = std::make_shared<std::optional<std::expected<json, std::string>>>();
    shared->executor().spawn([](vdom::Task<std::expected<json, std::string>> t,
                                std::shared_ptr<std::optional<std::expected<json, std::string>>> out)
                                 -> vdom::Task<void> { *out = co_await t; }(std::move(task), out));
    turn_until([&] { return out->has_value(); });
    return std::move(**out);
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

// Plot paths of about 60 KB, the `tag` written into the first point so that values with
// different tags differ.
std::string sixty_kilobyte_path(int tag) {
  std::string path = "M" + std::to_string(tag) + " 0";
  for (int i = 0; path.size() < 60 * 1024; ++i)
    path += " L" + std::to_string(i % 1000) + " " + std::to_string(i * 7 % 1000) + ".5";
  return path;
}

// Resident growth of the web content process while 3,000 distinct 60 KB values (100 seconds
// of plot data at 30 a second) go to one running script, beside the floor: the growth over
// 3,000 identical values, sent first. The script acknowledges every 100th value, so the page
// never falls far behind.
void PageValuesMemory(benchmark::State& state) {
  Window& w = window();
  if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
  const auto web = test_support::web_process();
  if (!web) return state.SkipWithError("no web content process");
  constexpr int values = 3'000;
  constexpr int ack_every = 100;
  auto receiver = page_document->eval(
      "let n = 0;"
      "for (;;) {"
      "  const v = await vexa.recv();"
      "  if (v === null) return n;"
      "  window.lastPath = v;"
      "  if (++n % 100 === 0) vexa.send(n);"
      "}");
  bool failed = false;
  int sent = 0;
  const auto send = [&](auto&& value_of) {
    for (int i = 0; i < values && !failed; ++i, ++sent) {
      if (!receiver->send(value_of(i))) failed = true;
      if ((i + 1) % ack_every == 0 && !w.await(receiver->recv())) failed = true;
    }
  };
  const auto settled_mb = [&] {
    turn_until_time(Clock::now() + std::chrono::seconds(1));
    return test_support::resident_mb(*web);
  };
  const json same = sixty_kilobyte_path(-1);
  send([&](int) { return same; });  // warm-up: the script and the page's first values
  for (auto _ : state) {
    const double start = settled_mb();
    send([&](int) { return same; });
    const double after_same = settled_mb();
    send([&](int i) { return json(sixty_kilobyte_path(i)); });
    const double after_distinct = settled_mb();
    state.counters["web_mb"] = after_distinct;
    state.counters["floor_growth_mb"] = after_same - start;
    state.counters["growth_mb"] = after_distinct - after_same;
  }
  if (failed) return state.SkipWithError("the script stopped taking values");
  receiver->send(nullptr);
  if (auto received = w.await(receiver->join()); !received || *received != json(sent))
    state.SkipWithError("the script did not take every value");
}
BENCHMARK(PageValuesMemory)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
