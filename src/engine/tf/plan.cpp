#include "src/engine/tf/plan.hpp"

#include <mutex>

namespace engine::tf::plan {

namespace {

// FFTW's planner and plan destruction share global state.
std::mutex& fftw_lock() {
  static std::mutex m;
  return m;
}

}  // namespace

Plan::Plan(std::size_t n, Direction direction) : n_(n), direction_(direction) {
  if (n == 0) return;
  const int sign = direction == Direction::Forward ? FFTW_FORWARD : FFTW_BACKWARD;
  const std::lock_guard lock(fftw_lock());
  // FFTW_ESTIMATE never touches the arrays; they only fix alignment and in-place-ness.
  auto* probe = fftwf_alloc_complex(n);
  aligned_ = fftwf_plan_dft_1d(static_cast<int>(n), probe, probe, sign, FFTW_ESTIMATE);
  unaligned_ = fftwf_plan_dft_1d(static_cast<int>(n), probe, probe, sign, FFTW_ESTIMATE | FFTW_UNALIGNED);
  fftwf_free(probe);
}

Plan::~Plan() {
  const std::lock_guard lock(fftw_lock());
  if (aligned_) fftwf_destroy_plan(aligned_);
  if (unaligned_) fftwf_destroy_plan(unaligned_);
}

void Plan::execute(std::span<Complex> data) const {
  if (n_ == 0 || data.size() < n_) return;
  auto* p = reinterpret_cast<fftwf_complex*>(data.data());
  const bool aligned = fftwf_alignment_of(reinterpret_cast<float*>(data.data())) == 0;
  fftwf_plan chosen = aligned ? aligned_ : unaligned_;
  if (chosen) fftwf_execute_dft(chosen, p, p);
}

Handle Planner::get(std::size_t n, Direction direction) {
  const std::uint64_t key =
      (static_cast<std::uint64_t>(n) << 1) | (direction == Direction::Inverse ? 1u : 0u);
  auto& slot = plans_[key];
  if (!slot) slot = std::make_shared<const Plan>(n, direction);
  return slot;
}

thread_local Planner PLANNER;

Handle get(std::size_t n, Direction direction) { return PLANNER.get(n, direction); }

}  // namespace engine::tf::plan
