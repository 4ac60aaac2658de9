#pragma once
// What every window of the process shares: the task executor its element trees run on, the
// edit channel's server, the components' window-event handlers and the way into the loop.
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/acceleration.hpp"
#include "shell/edit_server.hpp"
#include "shell/event_handlers.hpp"
#include "shell/executor_driver.hpp"
#include "shell/loop_event.hpp"
#include "vdom/clock.hpp"
#include "vdom/executor.hpp"

namespace vexa_desktop {

namespace detail {
struct LoopInbox {
  std::atomic<bool> open{false};
  std::function<void(const LoopEvent&)> dispatch;  // used on the main thread only
};
}  // namespace detail

// Posts the shell's own events into the loop; safe from any thread.
class LoopProxy {
 public:
  explicit LoopProxy(std::weak_ptr<detail::LoopInbox> inbox) : inbox_(std::move(inbox)) {}
  // The event is dispatched on a later turn of the main loop; false once the loop has ended
  // (the event is then dropped).
  bool post(UserWindowEvent event) const;

 private:
  std::weak_ptr<detail::LoopInbox> inbox_;
};

class SharedContext {
 public:
  // Starts the edit channel's server; the error is the launch's fatal text.
  static std::expected<std::shared_ptr<SharedContext>, std::string> start();
  ~SharedContext();
  SharedContext(const SharedContext&) = delete;
  SharedContext& operator=(const SharedContext&) = delete;

  event_handlers::WindowEventHandlers handlers;

  LoopProxy proxy() const { return LoopProxy(inbox_); }
  // The loop's dispatch, set while it takes events; `dispatch` runs events on the main thread.
  void open_loop(std::function<void(const LoopEvent&)> dispatch);
  void close_loop();
  // Hands a GTK event to the loop at once (main thread); nothing while no loop takes events.
  void dispatch(const LoopEvent& event) const;

  vdom::Executor& executor() { return executor_; }
  const std::shared_ptr<edits::EditShared>& edit_server() const { return server_->shared(); }
  WindowId next_window_id() { return ++window_ids_; }
  // Whether the windows' web views composite on the GPU: chosen, and logged, for the first
  // window (main thread).
  acceleration::Policy acceleration();

 private:
  explicit SharedContext(std::unique_ptr<edits::EditWebsocket> server);

  vdom::SteadyClock clock_;
  vdom::Executor executor_;
  ExecutorDriver driver_;
  std::unique_ptr<edits::EditWebsocket> server_;
  std::shared_ptr<detail::LoopInbox> inbox_ = std::make_shared<detail::LoopInbox>();
  WindowId window_ids_ = 0;
  std::optional<acceleration::Policy> acceleration_;
};

}  // namespace vexa_desktop
