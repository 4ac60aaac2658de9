#include "shell/applied.hpp"

#include <mutex>

namespace vexa_desktop::edits {

namespace detail {
struct AppliedState {
  std::mutex mutex;
  Outcome outcome = Outcome::pending;
  bool receiver_alive = true;
  std::function<void()> waker;
};
}  // namespace detail

std::pair<AppliedSender, AppliedReceiver> applied_signal() {
  auto state = std::make_shared<detail::AppliedState>();
  return {AppliedSender(state), AppliedReceiver(state)};
}

AppliedSender::AppliedSender(std::shared_ptr<detail::AppliedState> state) : state_(std::move(state)) {}

AppliedSender& AppliedSender::operator=(AppliedSender&& other) noexcept {
  if (this != &other) {
    finish(Outcome::cancelled);
    state_ = std::move(other.state_);
  }
  return *this;
}

AppliedSender::~AppliedSender() { finish(Outcome::cancelled); }

bool AppliedSender::complete() {
  if (!state_) return false;
  bool alive;
  {
    std::lock_guard lock(state_->mutex);
    alive = state_->receiver_alive;
  }
  finish(Outcome::applied);
  return alive;
}

void AppliedSender::finish(Outcome outcome) {
  if (!state_) return;
  std::function<void()> waker;
  {
    std::lock_guard lock(state_->mutex);
    state_->outcome = outcome;
    waker = std::move(state_->waker);
  }
  state_.reset();
  if (waker) waker();
}

AppliedReceiver::AppliedReceiver(std::shared_ptr<detail::AppliedState> state) : state_(std::move(state)) {}

AppliedReceiver& AppliedReceiver::operator=(AppliedReceiver&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

AppliedReceiver::~AppliedReceiver() { release(); }

void AppliedReceiver::release() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->receiver_alive = false;
  state_->waker = nullptr;
}

Outcome AppliedReceiver::outcome() const {
  if (!state_) return Outcome::cancelled;
  std::lock_guard lock(state_->mutex);
  return state_->outcome;
}

void AppliedReceiver::on_finished(std::function<void()> waker) {
  if (!state_) return waker();
  {
    std::lock_guard lock(state_->mutex);
    if (state_->outcome == Outcome::pending) {
      state_->waker = std::move(waker);
      return;
    }
  }
  waker();
}

}  // namespace vexa_desktop::edits
