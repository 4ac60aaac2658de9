#pragma once
// Work handed to the GTK main loop from any thread.
#include <functional>
#include <memory>

namespace vexa_desktop {

// Runs `fn` on the main loop's thread at its next turn; safe from any thread. An exception
// it throws is logged and the loop goes on.
void post_to_main(std::function<void()> fn);

// Coalesces wake-ups of one target: however often it is requested before the main loop gets
// to it, the target runs once. Requests after the owner is gone do nothing.
class MainWake {
 public:
  explicit MainWake(std::function<void()> target);
  ~MainWake();
  MainWake(const MainWake&) = delete;
  MainWake& operator=(const MainWake&) = delete;

  // A callable that requests the target; it may outlive this object and be called anywhere.
  std::function<void()> requester() const;
  void request() const { requester()(); }

 private:
  struct Gate;
  std::shared_ptr<Gate> gate_;
};

}  // namespace vexa_desktop
