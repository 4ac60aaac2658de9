#pragma once
// One-shot completion signal of one batch: the edit channel completes it once the page has
// acknowledged the batch; dropping the sending end unfinished tells the waiter it was cancelled.
#include <functional>
#include <memory>
#include <utility>

namespace vexa_desktop::edits {

enum class Outcome { pending, applied, cancelled };

namespace detail {
struct AppliedState;
}

class AppliedSender {
 public:
  AppliedSender() = default;
  explicit AppliedSender(std::shared_ptr<detail::AppliedState> state);
  AppliedSender(AppliedSender&&) noexcept = default;
  AppliedSender& operator=(AppliedSender&& other) noexcept;
  ~AppliedSender();

  // Marks the batch applied and wakes the waiter; false when the waiting end is gone.
  bool complete();

 private:
  void finish(Outcome outcome);
  std::shared_ptr<detail::AppliedState> state_;
};

class AppliedReceiver {
 public:
  AppliedReceiver() = default;
  explicit AppliedReceiver(std::shared_ptr<detail::AppliedState> state);
  AppliedReceiver(AppliedReceiver&&) noexcept = default;
  AppliedReceiver& operator=(AppliedReceiver&& other) noexcept;
  ~AppliedReceiver();

  Outcome outcome() const;
  // Called once, from whichever thread finishes the batch; at once when it is already finished.
  void on_finished(std::function<void()> waker);

 private:
  void release();
  std::shared_ptr<detail::AppliedState> state_;
};

std::pair<AppliedSender, AppliedReceiver> applied_signal();

}  // namespace vexa_desktop::edits
