#pragma once
// One-shot completion signal of one batch: the edit channel completes it once the page has
// acknowledged the batch; dropping the sending end unfinished tells the waiter it was cancelled.
// The channel library's one-shot, read as an outcome.
#include <functional>
#include <optional>
#include <utility>
#include <variant>

#include "channel/oneshot.hpp"

namespace vexa_desktop::edits {

enum class Outcome { pending, applied, cancelled };

using AppliedSignal = channel::OneShot<std::monostate>;

class AppliedSender {
 public:
  AppliedSender() = default;
  explicit AppliedSender(AppliedSignal::Sender sender) : sender_(std::move(sender)) {}
  AppliedSender(AppliedSender&& other) noexcept : sender_(std::exchange(other.sender_, std::nullopt)) {}
  // Cancels the batch this end was for.
  AppliedSender& operator=(AppliedSender&& other) noexcept {
    if (this != &other) sender_ = std::exchange(other.sender_, std::nullopt);
    return *this;
  }

  // Marks the batch applied and wakes the waiter; false when the waiting end is gone.
  bool complete();

 private:
  std::optional<AppliedSignal::Sender> sender_;
};

class AppliedReceiver {
 public:
  AppliedReceiver() = default;
  explicit AppliedReceiver(AppliedSignal::Receiver receiver) : receiver_(std::move(receiver)) {}
  AppliedReceiver(AppliedReceiver&& other) noexcept : receiver_(std::exchange(other.receiver_, std::nullopt)) {}
  AppliedReceiver& operator=(AppliedReceiver&& other) noexcept {
    if (this != &other) receiver_ = std::exchange(other.receiver_, std::nullopt);
    return *this;
  }

  Outcome outcome() const;
  // Called once, from whichever thread finishes the batch; at once when it is already finished.
  void on_finished(std::function<void()> waker);

 private:
  std::optional<AppliedSignal::Receiver> receiver_;
};

std::pair<AppliedSender, AppliedReceiver> applied_signal();

}  // namespace vexa_desktop::edits
