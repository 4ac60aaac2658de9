/*
 * Averages frame powers over a sliding run of buckets: add() fills the partial one and files it,
 * over() divides summed energy by summed frames.
 */
#include "src/engine/meter/leq.hpp"

#include <algorithm>
#include <cmath>

namespace engine::meter {
namespace {

constexpr double POWER_FLOOR = 1e-12;

}  // namespace

void Leq::add(double power, std::uint64_t hop, std::uint64_t fs) {
  partial_.energy += power;
  ++partial_.frames;
  samples_ += hop;
  if (samples_ < fs) return;
  if (buckets_.size() >= LEQ_MOST_SECS) buckets_.pop_front();
  buckets_.push_back(partial_);
  partial_ = {};
  // The surplus carries over: 24 hops of 2048 at 48000 Hz make 49152 samples, so the next bucket
  // starts at 1152.
  samples_ -= fs;
}

double Leq::over(std::uint32_t secs) const {
  double energy = partial_.energy;
  std::uint64_t frames = partial_.frames;
  const std::size_t take = std::min<std::size_t>(secs, buckets_.size());
  for (auto b = buckets_.end() - static_cast<std::ptrdiff_t>(take); b != buckets_.end(); ++b) {
    energy += b->energy;
    frames += b->frames;
  }
  // With no frames yet, the result is -120 dB.
  return 10.0 *
         std::log10(std::max(energy / static_cast<double>(std::max<std::uint64_t>(frames, 1)), POWER_FLOOR));
}

void Leq::clear() {
  buckets_.clear();
  partial_ = {};
  samples_ = 0;
}

}  // namespace engine::meter
