#pragma once
// The main window's engine link under test: a root component that calls the connection hook,
// run without a display on a virtual clock, and the log events of the link.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "src/ui/link/lifecycle.hpp"
#include "tests/support/config_folder.hpp"
#include "tests/support/eventually.hpp"
#include "vdom/html.hpp"
#include "vdom/testing.hpp"

namespace link_test {

using namespace std::chrono_literals;

struct Names {
  static constexpr const char* module = "Korvane::ui::link";
  static constexpr const char* folder = "korvane-link";
};

inline test_support::CaptureSink& log_capture() { return test_support::capture("korvane-link-test"); }

struct Window {
  static inline ui::link::LinkOptions options;
  static inline std::optional<ui::link::Engine> engine;
  // Runs once, right after the hook's first call.
  static inline std::function<void(const ui::link::Engine&)> first_render;

  static vdom::Node root() {
    const bool first = !engine;
    engine = ui::link::use_engine(options);
    if (first && first_render) first_render(*engine);
    return vdom::text(engine->run().status);
  }

  explicit Window(ui::link::LinkOptions o) : harness((options = std::move(o), vdom::component(root))) {
    harness.settle();
  }
  ~Window() {
    engine.reset();
    first_render = nullptr;
    ui::link::set_connected(false);  // the flag is the process's; the next window starts without it
  }

  const ui::link::Engine& mirror() const { return *engine; }
  // Runs the window's tasks until `p` holds, real time passing for the sockets.
  template <class P>
  bool until(P p, std::chrono::milliseconds limit = 10s) {
    return test_support::eventually(
        [&] {
          harness.settle();
          return p();
        },
        limit);
  }
  void advance(std::chrono::milliseconds d) { harness.advance(d); }
  // Runs the window's tasks until a session is live: the first connection is made off the
  // first render.
  bool live() {
    return until([&] { return std::holds_alternative<ui::link::link_state::Connected>(mirror().link.peek()); });
  }

  vdom::TestHarness harness;
};

}  // namespace link_test
