#pragma once
// Waiting in a test for something another thread brings about.
#include <chrono>
#include <thread>

#include "tests/support/slowdown.hpp"

namespace test_support {

// Whether p() comes true within `limit`, asking every 2 ms.
template <class Pred>
bool eventually(Pred p, std::chrono::milliseconds limit = std::chrono::seconds(20) * slowdown) {
  for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    if (p()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return p();
}

}  // namespace test_support
