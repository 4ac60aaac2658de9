/*
 * Starts the edit server the process's windows share and carries events to the loop's dispatch
 * function. GTK events go there directly through dispatch, while LoopProxy posts the shell's own
 * to the main thread. Both use one inbox and deliver only between open_loop and close_loop.
 */
#include "shell/shared_context.hpp"

#include "shell/main_thread.hpp"

namespace vexa_desktop {

bool LoopProxy::post(UserWindowEvent event) const {
  auto inbox = inbox_.lock();
  if (!inbox || !inbox->open) return false;
  post_to_main([weak = inbox_, event = std::move(event)] {
    // The loop may have closed, or the context gone, since the event was posted, so both are
    // checked again.
    auto inbox = weak.lock();
    if (inbox && inbox->open && inbox->dispatch) inbox->dispatch(LoopEvent(event));
  });
  return true;
}

std::expected<std::shared_ptr<SharedContext>, std::string> SharedContext::start() {
  auto server = edits::EditWebsocket::start();
  if (!server) return std::unexpected(server.error());
  return std::shared_ptr<SharedContext>(new SharedContext(std::move(*server)));
}

SharedContext::SharedContext(std::unique_ptr<edits::EditWebsocket> server)
    : executor_(clock_), driver_(executor_), server_(std::move(server)) {}

SharedContext::~SharedContext() { close_loop(); }

acceleration::Policy SharedContext::acceleration() {
  if (!acceleration_) acceleration_ = acceleration::for_this_machine().policy;
  return *acceleration_;
}

void SharedContext::open_loop(std::function<void(const LoopEvent&)> dispatch) {
  inbox_->dispatch = std::move(dispatch);
  inbox_->open = true;
}

void SharedContext::close_loop() {
  inbox_->open = false;
  inbox_->dispatch = nullptr;
}

void SharedContext::dispatch(const LoopEvent& event) const {
  if (inbox_->open && inbox_->dispatch) inbox_->dispatch(event);
}

}  // namespace vexa_desktop
