/*
 * Owns the windows and acts on the loop's events. The constructor subscribes dispatch to the
 * shared loop and keeps the root and the configuration until the start event, when start turns
 * them into the first window. Close requests pass through handle_close_requested, which may refuse
 * or hide; the other ways of closing go straight to close_window. When an event sets the control
 * flow to exit, dispatch calls on_exit at its end.
 */
#include "shell/app.hpp"

#include <stdexcept>

#include "shell/log.hpp"
#include "shell/main_thread.hpp"
#include "src/logging/guard.hpp"

namespace vexa_desktop::app {

namespace {
// Joins several lambdas into one overload set, so std::visit picks the lambda by the event's type.
template <class... F>
struct Visit : F... {
  using F::operator()...;
};
// clang 16 (the fuzz build) does not deduce aggregate packs without a guide.
template <class... F>
Visit(F...) -> Visit<F...>;
}  // namespace

App::App(vdom::Node root, config::Config config, std::shared_ptr<SharedContext> shared,
         std::function<void()> on_exit)
    : unmounted_dom_(std::move(root)),
      shared_(std::move(shared)),
      exit_on_last_window_close_(config.exit_on_last_window_close),
      custom_event_handler_(std::move(config.custom_event_handler)),
      on_exit_(std::move(on_exit)) {
  // A moved-from std::function has an unspecified value, so it is emptied before the configuration
  // is stored.
  config.custom_event_handler = nullptr;
  cfg_ = std::move(config);
  shared_->open_loop([this](const LoopEvent& event) { dispatch(event); });
}

// The loop is closed first so that it no longer calls into this object. The windows then go while
// the shared context and the callbacks are still held; the members' own reverse order would
// release those before the windows.
App::~App() {
  shared_->close_loop();
  webviews_.clear();
  closing_.clear();
}

webview::WebviewInstance* App::window(WindowId id) {
  auto it = webviews_.find(id);
  return it == webviews_.end() ? nullptr : it->second.get();
}

void App::dispatch(const LoopEvent& event) {
  // Each event starts from wait, so an exit counts only for the event that caused it.
  control_flow_ = ControlFlow::wait;
  shared_->handlers.deliver(event);
  if (custom_event_handler_)
    logging::guarded(logs::launch, "custom event handler", [&] { custom_event_handler_(event); });
  std::visit(
      Visit{
          [&](const LoopStarted&) { start(); },
          [&](const WindowEvent& window) {
            if (std::holds_alternative<CloseRequested>(window.kind)) {
              handle_close_requested(window.window);
            } else {
              // Any other window event closes the window without asking its close handler.
              close_window(window.window);
            }
          },
          [&](const FilesOpened&) {},
          [&](const UserWindowEvent& user) {
            std::visit(
                Visit{
                    [&](const user_event::Menu&) {},  // the handlers above act on it
                    [&](const user_event::CloseWindow& close) { handle_close_requested(close.window); },
                    [&](const user_event::ForceCloseWindow& close) { force_close_window(close.window); },
                    [&](const user_event::Shutdown&) { control_flow_ = ControlFlow::exit; },
                },
                user);
          },
      },
      event);
  if (control_flow_ == ControlFlow::exit && on_exit_) on_exit_();
}

void App::start() {
  if (!unmounted_dom_) throw std::logic_error("Virtualdom should be set before initialization");
  if (!cfg_) throw std::logic_error("Config should be set before initialization");
  vdom::Node root = std::move(*unmounted_dom_);
  config::Config config = std::move(*cfg_);
  // A moved-from optional still holds a value; the resets make a second start throw instead of
  // building a window from emptied parts.
  unmounted_dom_.reset();
  cfg_.reset();
  is_visible_before_start_ = config.window.visible;
  auto window = std::make_unique<webview::WebviewInstance>(config, std::move(root), shared_);
  WindowId id = window->id();
  webviews_.insert_or_assign(id, std::move(window));
}

void App::handle_close_requested(WindowId id) {
  auto it = webviews_.find(id);
  if (it == webviews_.end()) return;
  const auto& desktop = it->second->desktop();
  // The handler is asked before the behaviour is looked at, so its false prevents hiding too.
  if (desktop->close_handler && !desktop->close_handler()) return;
  if (desktop->close_behaviour == config::WindowCloseBehaviour::hide) {
    // A hidden window stays in the map, so hiding the last one does not end the loop.
    gtk_widget_hide(GTK_WIDGET(it->second->window()));
    return;
  }
  close_window(id);
}

void App::force_close_window(WindowId id) { close_window(id); }

// The window may be the one whose callback runs now: it leaves the map at once and is
// destroyed on the loop's next turn.
void App::close_window(WindowId id) {
  auto it = webviews_.find(id);
  if (it != webviews_.end()) {
    closing_.push_back(std::move(it->second));
    webviews_.erase(it);
    // The weak pointer expires with the App, so a task that runs after it is gone never touches
    // this. One run clears all windows waiting by then; a later one may find none.
    post_to_main([this, alive = std::weak_ptr<int>(alive_)] {
      if (!alive.expired()) closing_.clear();
    });
  }
  // Windows in closing_ no longer count here.
  if (exit_on_last_window_close_ && webviews_.empty()) control_flow_ = ControlFlow::exit;
}

}  // namespace vexa_desktop::app
