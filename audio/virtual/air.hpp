#pragma once
// The sound in the virtual room: what the playing output stream wrote, by absolute
// frame index, for the input streams to hear. One writer, any number of readers;
// samples are relaxed atomics so readers never wait.
#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/virtual/settings.hpp"

namespace audio::virt {

class Air {
 public:
  static constexpr std::int64_t size = std::int64_t(1) << 20;

  Air() : ring_(std::make_unique<std::atomic<float>[]>(size)) {}

  // An output stream at `rate` starts writing at frame `first`; false while another plays.
  bool claim(std::uint32_t rate, std::int64_t first) {
    bool expected = false;
    if (!owned_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return false;
    rate_.store(rate, std::memory_order_relaxed);
    first_.store(first, std::memory_order_relaxed);
    written_.store(first, std::memory_order_release);
    return true;
  }
  void release() {
    rate_.store(0, std::memory_order_release);
    owned_.store(false, std::memory_order_release);
  }

  void write(std::int64_t at, float v) { ring_[at & (size - 1)].store(v, std::memory_order_relaxed); }
  // Frames before `end` are written.
  void publish(std::int64_t end) { written_.store(end, std::memory_order_release); }

  bool playing(std::uint32_t rate) const {
    return rate != 0 && rate_.load(std::memory_order_acquire) == rate;
  }
  std::int64_t written() const { return written_.load(std::memory_order_acquire); }

  // The sample at `at` as heard at `rate`; silence where nothing was played, and in the
  // oldest block of the ring, which the writer may be overwriting.
  float read(std::int64_t at, std::uint32_t rate) const {
    if (!playing(rate)) return 0.0f;
    auto end = written();
    if (at < first_.load(std::memory_order_relaxed) || at >= end || at < end - size + max_block) return 0.0f;
    return ring_[at & (size - 1)].load(std::memory_order_relaxed);
  }

 private:
  std::unique_ptr<std::atomic<float>[]> ring_;
  std::atomic<bool> owned_{false};
  std::atomic<std::uint32_t> rate_{0};
  std::atomic<std::int64_t> first_{0};
  std::atomic<std::int64_t> written_{0};
};

}  // namespace audio::virt
