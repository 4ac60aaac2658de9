#include "shell/applied.hpp"

namespace vexa_desktop::edits {

std::pair<AppliedSender, AppliedReceiver> applied_signal() {
  auto [sender, receiver] = channel::oneshot<std::monostate>();
  return {AppliedSender(std::move(sender)), AppliedReceiver(std::move(receiver))};
}

bool AppliedSender::complete() {
  if (!sender_) return false;
  const bool alive = sender_->send(std::monostate{});
  sender_.reset();
  return alive;
}

Outcome AppliedReceiver::outcome() const {
  if (!receiver_) return Outcome::cancelled;
  if (!receiver_->ready()) return Outcome::pending;
  // The value is never taken: it stays as the mark of an applied batch.
  return receiver_->closed() ? Outcome::cancelled : Outcome::applied;
}

void AppliedReceiver::on_finished(std::function<void()> waker) {
  if (!receiver_ || !receiver_->arm(waker)) waker();
}

}  // namespace vexa_desktop::edits
