/*
 * Buffers two streams that may arrive in unequal amounts and hands out only samples that have a
 * partner. append adds, pairs, copies out the new pairs and then trims, in that order. After
 * pairing, both streams lose equal counts from the front, which keeps equal positions
 * simultaneous.
 */
#include "src/engine/analyzer/history.hpp"

#include <algorithm>

namespace engine::analyzer {

void History::Stream::drop_front(std::size_t n) {
  start += std::min(n, size());
  // Moving the live samples down only once as many are dead keeps trimming cheap.
  if (start >= size()) {
    data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(start));
    start = 0;
  }
}

bool History::full() const { return std::max(mic_.size(), ref_.size()) >= length_; }

History::Step History::append(std::span<const float> mic, std::span<const float> ref) {
  Step step;
  mic_.data.insert(mic_.data.end(), mic.begin(), mic.end());
  ref_.data.insert(ref_.data.end(), ref.begin(), ref.end());

  if (!paired_ && mic_.size() > 0 && ref_.size() > 0) {
    // The newest samples are taken as simultaneous: with 480 reference and 300 microphone samples,
    // lead is 180 and the oldest 180 reference samples go.
    step.lead = static_cast<std::int64_t>(ref_.size()) - static_cast<std::int64_t>(mic_.size());
    if (step.lead > 0) ref_.drop_front(static_cast<std::size_t>(step.lead));
    if (step.lead < 0) mic_.drop_front(static_cast<std::size_t>(-step.lead));
    paired_ = true;
    step.paired_now = true;
  }

  // The new pairs are copied out: trimming below may drop samples they start with.
  const std::size_t n = std::min(mic_.size(), ref_.size());
  // Before pairing one stream is empty and consumed_ is 0, so it never exceeds n.
  new_mic_.assign(mic_.begin() + consumed_, mic_.begin() + n);
  new_ref_.assign(ref_.begin() + consumed_, ref_.begin() + n);
  step.mic = new_mic_;
  step.ref = new_ref_;

  const std::size_t longer = std::max(mic_.size(), ref_.size());
  if (longer > length_) {
    const std::size_t excess = longer - length_;
    // With length 1000 and streams of 1200 and 150, the excess of 200 is more than the shorter can
    // give up, so pairing starts over.
    if (std::min(mic_.size(), ref_.size()) < excess) {
      mic_.clear();
      ref_.clear();
      paired_ = false;
      consumed_ = 0;
      step.repaired = true;
      return step;
    }
    mic_.drop_front(excess);
    ref_.drop_front(excess);
  }
  // Counted from the trimmed front. The longer stream's surplus waits for its partners.
  consumed_ = std::min(mic_.size(), ref_.size());
  return step;
}

}  // namespace engine::analyzer
