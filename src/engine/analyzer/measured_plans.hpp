#pragma once
// Measured FFT plans for the noise layers and the delay search, made in the background when
// the engine starts. FFTW's wisdom is kept in the configuration folder, so only the first start
// measures; both run on estimated plans until the measured ones are shared.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <vector>

#include "src/engine/tf/plan.hpp"

namespace engine::analyzer {

// The wisdom file in the configuration folder, and the most of it that is read.
inline constexpr const char* WISDOM_FILE = "fftw-wisdom";
inline constexpr std::size_t MOST_WISDOM_BYTES = std::size_t{1} << 20;

// The transform sizes the delay search uses at rate fs: every power of two from the noise
// history's to the longest sweep history's, smallest first.
std::vector<std::size_t> delay_search_sizes(std::uint32_t fs);

// Transforms of one length, measured together.
struct Transforms {
  std::size_t n = 0;
  std::vector<tf::plan::Direction> directions;
};

// The delay search's transforms of length n: the two signals forward, their quotient back.
Transforms delay_search_transforms(std::size_t n);

// What the engine measures at rate fs: the noise layers' transforms, smallest first (quick to
// measure, and run all the time), then the delay search's.
std::vector<Transforms> engine_transforms(std::uint32_t fs);

class MeasuredPlans {
 public:
  // Starts "fft-planner": reads the wisdom file (ignored when missing, larger than
  // MOST_WISDOM_BYTES or not FFTW's), then shares a measured plan of each transform in turn,
  // measuring in a process of its own the lengths the wisdom lacks, and writes the wisdom
  // back after each length that added to it. A thread that cannot be started leaves the
  // estimated plans (logged).
  MeasuredPlans(std::filesystem::path wisdom, std::vector<Transforms> transforms);
  // Stops at once (a measuring process is killed) and joins.
  ~MeasuredPlans() = default;
  MeasuredPlans(const MeasuredPlans&) = delete;
  MeasuredPlans& operator=(const MeasuredPlans&) = delete;

  // Waits until every transform is planned or the planning stopped (for tests and benchmarks).
  void wait() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::jthread thread_;
};

}  // namespace engine::analyzer
