#pragma once
// The main window's cells without a display: a test harness for tasks and renders, a mirror
// in the link state the test chooses, and the request queue the window's actions fill.
#include <functional>
#include <vector>

#include "src/ui/link/mirror.hpp"
#include "src/ui/link/request.hpp"
#include "src/ui/main_window/window/cells.hpp"
#include "vdom/html.hpp"
#include "vdom/testing.hpp"

namespace main_window_test {

// What the next click on the page's one button runs: a handler in the window's scope, as page
// events and window events run.
inline std::function<void()>& next_action() {
  static std::function<void()> action;
  return action;
}
inline vdom::Node blank() {
  return vdom::el("button", {vdom::attr("id", "act"), vdom::on("click", [](vdom::Event&) { next_action()(); })});
}

// A mirror as the window has it before the first connection.
inline ui::link::Engine fresh_engine() {
  ui::link::Engine engine;
  return engine;
}

struct CellsFixture {
  vdom::TestHarness h{vdom::component(blank)};
  ui::main_window::Cells cells = ui::main_window::fresh_cells(fresh_engine(), engine::settings::Settings{});
  ui::link::RequestReceiver requests;

  CellsFixture() : requests(open_queue()) { h.settle(); }
  ~CellsFixture() {
    ui::link::empty_request_slot();
    ui::link::set_connected(false);
  }

  // The link state, with the process-wide flag that commands are sent under.
  void link(ui::link::Link state) {
    ui::link::set_connected(std::holds_alternative<ui::link::link_state::Connected>(state));
    cells.shared.engine.link.set(std::move(state));
  }
  // Runs `f` as a handler of the window runs.
  void in_window(std::function<void()> f) {
    next_action() = std::move(f);
    h.fire(h.by_id("act"), "click");
  }
  std::vector<ui::link::Req> taken() {
    std::vector<ui::link::Req> all;
    while (auto r = requests.try_recv()) all.push_back(std::move(*r));
    return all;
  }
  // The commands among the requests taken.
  std::vector<proto::Command> commands() {
    std::vector<proto::Command> found;
    for (auto& r : taken())
      if (auto* c = std::get_if<ui::link::req::Command>(&r)) found.push_back(c->command);
    return found;
  }

 private:
  static ui::link::RequestReceiver open_queue() {
    auto [tx, rx] = vdom::queue<ui::link::Req>();
    ui::link::fill_request_slot(std::move(tx));
    return std::move(rx);
  }
};

}  // namespace main_window_test
