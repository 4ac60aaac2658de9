#pragma once
// The reference tap: a copy of every generated sample for the analyzer, which takes
// it whole each pass.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace engine::generator {

struct Tap {
  std::mutex lock;
  std::vector<float> samples;
};

// Moves `pending` into the tap when its lock is free; a tap over `cap` samples means
// the analyzer stopped taking, and is emptied into `dropped`.
void flush_tap(Tap& tap, std::vector<float>& pending, std::size_t cap, std::atomic<std::uint64_t>& dropped);

}  // namespace engine::generator
