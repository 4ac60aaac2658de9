// The main window at rest: the real window with its WebKitGTK page under a private Xvfb display,
// its engine a scripted one on the engine's port (in a network namespace of the program's own)
// that never starts a run, and nothing changing on screen. What the window process and its web
// content process cost then, each and together, as a share of a core. The window composites as
// the shell chooses on this machine (without a GPU: compositing off); the label names the policy.
#include <gtk/gtk.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "bench/window/main_loop.hpp"
#include "bench/window/policy_name.hpp"
#include "bench/window/private_network_run.hpp"
#include "bench/window/recorded_run.hpp"
#include "bench/window/repetitions.hpp"
#include "shell/acceleration.hpp"
#include "src/engine/client/endpoint.hpp"
#include "src/ui/main_window/startup/shell_config.hpp"
#include "src/ui/main_window/window/main_window.hpp"
#include "tests/support/fake_engine.hpp"
#include "tests/support/process_cpu.hpp"
#include "tests/support/web_process.hpp"
#include "tests/support/window_driver.hpp"
#include "vdom/html.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The start-up's own work (the reveal, the first renders, the page's first layout) is over by then.
constexpr auto SETTLE = 5s;
constexpr auto MEASURED = 15s;

// The main window on a fresh configuration, connected to an engine whose project has `drawn`
// stored traces shown and no run; one for the whole program, as the engine's port is taken again
// only after a while.
struct IdleWindow {
  std::optional<shell_test::WindowTestEnvironment> environment;
  std::optional<test_support::FakeEngine> engine;
  std::unique_ptr<shell_test::OpenShell> shell;
  std::string error;

  IdleWindow() {
    if (!window_bench::private_port) {
      error = "network namespaces are refused: the engine's port is not this benchmark's";
      return;
    }
    environment.emplace();
    // The test environment's switch would keep WebKit from compositing whatever the shell chose.
    ::unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
    ::unsetenv(vexa_desktop::acceleration::override_variable);
    if (auto failure = environment->start_gtk()) {
      error = *failure;
      return;
    }
    engine.emplace(test_support::greeting(window_bench::project(0, false)), engine::client::PORT);
    shell = shell_test::open_shell(ui::main_window::shell_config(), vdom::component(ui::main_window::main_window));
    if (!shell) {
      error = "the shell did not start";
      return;
    }
    if (!shell_test::run_until([&] { return gtk_widget_get_visible(GTK_WIDGET(shell->window().window())); }, 30s) ||
        !shell_test::run_until([&] { return text("document.getElementById('tf-mag') !== null") == "true"; }, 30s))
      error = "the window's page never showed its plot";
  }

  std::string text(const std::string& script) {
    return shell_test::page_text(shell->window().web_view(), script).value_or("");
  }
  std::string policy() { return window_bench::policy_name(shell->window().web_view()); }
  // The engine opens `state`'s project; the window has taken it a moment later.
  void load(const proto::State& state) {
    engine->send(test_support::state_line(state));
    window_bench::turn_until(Clock::now() + 500ms);
  }
};

// The window with `drawn` stored traces shown, no run and nothing changing: the window process's
// and its web content process's CPU as a share of a core over 15 s.
void IdleWindowCpuShare(benchmark::State& st) {
  static IdleWindow w;
  if (!w.error.empty()) return st.SkipWithError(w.error.c_str());
  w.load(window_bench::project(int(st.range(0)), false));
  const auto web = test_support::web_process();
  if (!web) return st.SkipWithError("no web content process");
  st.SetLabel("compositing " + w.policy());
  double window_share = 0, web_share = 0;
  for (auto _ : st) {
    window_bench::turn_until(Clock::now() + SETTLE);
    const double own0 = test_support::process_cpu_seconds(::getpid()), web0 = test_support::process_cpu_seconds(*web);
    const auto start = Clock::now();
    window_bench::turn_until(start + MEASURED);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    window_share = (test_support::process_cpu_seconds(::getpid()) - own0) / wall;
    web_share = (test_support::process_cpu_seconds(*web) - web0) / wall;
  }
  st.counters["window_cpu_percent"] = 100 * window_share;
  st.counters["web_cpu_percent"] = 100 * web_share;
  st.counters["together_cpu_percent"] = 100 * (window_share + web_share);
}
BENCHMARK(IdleWindowCpuShare)->ArgName("drawn")->Arg(0)->Arg(4)->Iterations(1)->Repetitions(3)->ComputeStatistics("min", window_bench::min_of)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
