#pragma once
// The loop's state and its dispatch: every event of the loop (the application's start, window
// events, files handed over, the shell's own events) passes through App::dispatch, which hands
// it to the components' window-event handlers, to the configuration's custom event handler,
// and then acts on it: builds the first window, closes windows, ends the loop.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "shell/config.hpp"
#include "shell/loop_event.hpp"
#include "shell/shared_context.hpp"
#include "shell/webview.hpp"
#include "vdom/node.hpp"

namespace vexa_desktop::app {

enum class ControlFlow { wait, exit };

class App {
 public:
  // Takes the events of `shared`'s loop until it is gone. `on_exit` runs after the event that
  // ended the loop (exit code 0).
  App(vdom::Node root, config::Config config, std::shared_ptr<SharedContext> shared,
      std::function<void()> on_exit);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Main thread only, one event at a time.
  void dispatch(const LoopEvent& event);

  ControlFlow control_flow() const { return control_flow_; }
  webview::WebviewInstance* window(WindowId id);
  std::size_t window_count() const { return webviews_.size(); }

  void handle_close_requested(WindowId id);
  void force_close_window(WindowId id);

 private:
  void start();
  void close_window(WindowId id);

  std::optional<vdom::Node> unmounted_dom_;
  std::optional<config::Config> cfg_;
  std::map<WindowId, std::unique_ptr<webview::WebviewInstance>> webviews_;
  // Windows closed from inside their own callbacks, destroyed on the loop's next turn.
  std::vector<std::unique_ptr<webview::WebviewInstance>> closing_;
  std::shared_ptr<SharedContext> shared_;
  ControlFlow control_flow_ = ControlFlow::wait;
  bool is_visible_before_start_ = true;
  bool exit_on_last_window_close_ = true;
  std::function<void(const LoopEvent&)> custom_event_handler_;
  std::function<void()> on_exit_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace vexa_desktop::app
