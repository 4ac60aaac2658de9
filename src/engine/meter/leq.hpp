#pragma once
// A-weighted equivalent levels: frame energies gathered into one bucket per second of
// input, the newest hour of them kept.
#include <cstddef>
#include <cstdint>
#include <deque>

namespace engine::meter {

// Seconds of buckets kept; LAeq windows are held to it, since a longer window would never
// be covered and its maximum never updated.
inline constexpr std::uint32_t LEQ_MOST_SECS = 3600;

class Leq {
 public:
  // One frame of `power` (linear, A-weighted) that moved the input on by `hop` samples; a
  // bucket is complete once its samples reach `fs` (whole samples per second).
  void add(double power, std::uint64_t hop, std::uint64_t fs);

  // LAeq in dB over the partial second and the newest `secs` complete buckets.
  double over(std::uint32_t secs) const;

  std::size_t complete() const { return buckets_.size(); }
  void clear();

 private:
  struct Bucket {
    double energy = 0;
    std::uint32_t frames = 0;
  };
  std::deque<Bucket> buckets_;  // oldest first
  Bucket partial_;
  std::uint64_t samples_ = 0;  // counted into the partial bucket
};

}  // namespace engine::meter
