#pragma once
// The main window in a real shell under Xvfb, its engine a fake one on the engine's port (the
// test executable runs in a network namespace of its own), and what that engine received.
#include <gtk/gtk.h>

#include <algorithm>
#include <optional>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "src/engine/client/endpoint.hpp"
#include "src/proto/command.hpp"
#include "src/proto/line.hpp"
#include "src/ui/main_window/startup/shell_config.hpp"
#include "src/ui/main_window/window/main_window.hpp"
#include "tests/support/fake_engine.hpp"
#include "tests/ui/main_window/support/window_page.hpp"
#include "vdom/html.hpp"

namespace shell_test {

class FakeEngineWindow : public WindowPage {
 protected:
  // Starts the engine in `state` and opens the window on it, returning once the window shows.
  void open_window(const proto::State& state) {
    engine.emplace(test_support::greeting(state), engine::client::PORT);
    shell = open_shell(ui::main_window::shell_config(), vdom::component(ui::main_window::main_window));
    ASSERT_TRUE(shell);
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_visible(GTK_WIDGET(window())); }, 30s))
        << "never revealed";
  }

  // The commands the engine received, in order.
  std::vector<proto::Command> commands() {
    std::vector<proto::Command> out;
    for (const auto& line : engine->received())
      if (auto command = proto::parse<proto::Command>(line)) out.push_back(std::move(*command));
    return out;
  }
  template <class C>
  std::size_t sent() {
    const auto all = commands();
    return std::ranges::count_if(all, [](const proto::Command& c) { return std::holds_alternative<C>(c); });
  }

  std::optional<test_support::FakeEngine> engine;
};

}  // namespace shell_test
