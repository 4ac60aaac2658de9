#pragma once
// A child process a test started, killed and reaped when the test lets go of it: a test that
// fails halfway leaves nothing running (a supervisor's children end with their supervisor).
#include <utility>

#include "src/engine/supervisor/child.hpp"

namespace test_support {

class OwnedChild : public engine::supervisor::Child {
 public:
  explicit OwnedChild(engine::supervisor::Child child) : Child(std::move(child)) {}
  OwnedChild(OwnedChild&&) noexcept = default;
  ~OwnedChild() {
    if (pidfd() < 0) return;  // moved from
    // Harmless on a child that already ended; the wait fails on one the test already reaped.
    kill();
    (void)wait();
    reap();
  }
};

}  // namespace test_support
