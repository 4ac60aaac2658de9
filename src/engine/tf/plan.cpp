#include "src/engine/tf/plan.hpp"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace engine::tf::plan {

namespace {

// FFTW's planner and plan destruction share global state.
std::mutex& fftw_lock() {
  static std::mutex m;
  return m;
}

[[noreturn]] void misuse(const char* what, std::size_t n) {
  std::fprintf(stderr, "FFT plan of length %zu: %s\n", n, what);
  std::abort();
}

bool is_aligned(const void* p) { return fftwf_alignment_of(static_cast<float*>(const_cast<void*>(p))) == 0; }

bool is_real(Direction d) { return d == Direction::RealForward || d == Direction::RealInverse; }

// Spectrum length of a transform: all n bins, or bins 0 ... n / 2 of a real one.
std::size_t bins_of(std::size_t n, Direction d) { return is_real(d) ? n / 2 + 1 : n; }

// Plans one transform on probe arrays: FFTW_ESTIMATE never touches them, they only
// fix alignment and whether the transform is in place.
fftwf_plan make(int n, Direction direction, float* real, fftwf_complex* bins, unsigned flags) {
  switch (direction) {
    case Direction::Forward:
      return fftwf_plan_dft_1d(n, bins, bins, FFTW_FORWARD, flags);
    case Direction::Inverse:
      return fftwf_plan_dft_1d(n, bins, bins, FFTW_BACKWARD, flags);
    case Direction::RealForward:
      return fftwf_plan_dft_r2c_1d(n, real, bins, flags);
    case Direction::RealInverse:
      return fftwf_plan_dft_c2r_1d(n, bins, real, flags);
  }
  return nullptr;
}

}  // namespace

Plan::Plan(std::size_t n, Direction direction, Rigor rigor) : n_(n), direction_(direction), rigor_(rigor) {
  if (n == 0) return;  // nothing to transform
  if (n > static_cast<std::size_t>(INT_MAX)) throw std::length_error("FFT length beyond FFTW's range");
  const std::lock_guard lock(fftw_lock());
  auto* real = is_real(direction) ? fftwf_alloc_real(n) : nullptr;
  auto* bins = fftwf_alloc_complex(bins_of(n, direction));
  if (bins && (real || !is_real(direction))) {
    const int len = static_cast<int>(n);
    if (rigor == Rigor::Measure) {
      // Measuring writes over the probe arrays, which are ours alone.
      fftwf_set_timelimit(MEASURE_SECONDS);
      aligned_ = make(len, direction, real, bins, FFTW_MEASURE);
      fftwf_set_timelimit(FFTW_NO_TIMELIMIT);
    } else {
      aligned_ = make(len, direction, real, bins, PLAN_FLAGS);
    }
    unaligned_ = make(len, direction, real, bins, PLAN_FLAGS | FFTW_UNALIGNED);
  }
  fftwf_free(real);
  fftwf_free(bins);
  if (!aligned_ || !unaligned_) {
    if (aligned_) fftwf_destroy_plan(aligned_);
    if (unaligned_) fftwf_destroy_plan(unaligned_);
    throw std::bad_alloc();
  }
}

Plan::~Plan() {
  const std::lock_guard lock(fftw_lock());
  if (aligned_) fftwf_destroy_plan(aligned_);
  if (unaligned_) fftwf_destroy_plan(unaligned_);
}

void Plan::execute(std::span<Complex> data) const {
  if (is_real(direction_)) misuse("a real transform run in place", n_);
  if (data.size() < n_) misuse("buffer shorter than the transform", n_);
  if (n_ == 0) return;
  auto* p = reinterpret_cast<fftwf_complex*>(data.data());
  fftwf_execute_dft(chosen(is_aligned(data.data())), p, p);
}

void Plan::execute(std::span<const float> in, std::span<Complex> out) const {
  if (direction_ != Direction::RealForward) misuse("not a real forward transform", n_);
  if (in.size() < n_ || out.size() < bins_of(n_, direction_)) misuse("buffer shorter than the transform", n_);
  if (n_ == 0) return;
  // An out-of-place real forward transform leaves its input as it is.
  auto* src = const_cast<float*>(in.data());
  auto* dst = reinterpret_cast<fftwf_complex*>(out.data());
  fftwf_execute_dft_r2c(chosen(is_aligned(src) && is_aligned(dst)), src, dst);
}

void Plan::execute(std::span<Complex> in, std::span<float> out) const {
  if (direction_ != Direction::RealInverse) misuse("not a real inverse transform", n_);
  if (in.size() < bins_of(n_, direction_) || out.size() < n_) misuse("buffer shorter than the transform", n_);
  if (n_ == 0) return;
  auto* src = reinterpret_cast<fftwf_complex*>(in.data());
  fftwf_execute_dft_c2r(chosen(is_aligned(src) && is_aligned(out.data())), src, out.data());
}

namespace {

std::uint64_t key_of(std::size_t n, Direction direction) {
  return (static_cast<std::uint64_t>(n) << 2) | static_cast<std::uint64_t>(direction);
}

// A thread's cache of plans by length and direction.
std::unordered_map<std::uint64_t, Handle>& cache() {
  thread_local std::unordered_map<std::uint64_t, Handle> plans;
  return plans;
}

// Plans every thread may take, by length and direction, behind their own short lock.
struct Shared {
  std::mutex lock;
  std::unordered_map<std::uint64_t, Handle> plans;
};

Shared& shared() {
  static Shared s;
  return s;
}

}  // namespace

Handle get(std::size_t n, Direction direction) {
  const std::uint64_t key = key_of(n, direction);
  auto& plans = cache();
  if (const auto found = plans.find(key); found != plans.end()) return found->second;
  // Made before it is stored, so a failed plan leaves no empty entry behind.
  auto made = std::make_shared<const Plan>(n, direction);
  plans.emplace(key, made);
  return made;
}

std::size_t cached() { return cache().size(); }

void share(Handle plan) {
  if (!plan) return;
  auto& s = shared();
  const std::lock_guard lock(s.lock);
  s.plans[key_of(plan->size(), plan->direction())] = std::move(plan);
}

Handle best(std::size_t n, Direction direction) {
  {
    auto& s = shared();
    const std::lock_guard lock(s.lock);
    if (const auto found = s.plans.find(key_of(n, direction)); found != s.plans.end()) return found->second;
  }
  return get(n, direction);
}

std::string export_wisdom() {
  const std::lock_guard lock(fftw_lock());
  char* text = fftwf_export_wisdom_to_string();
  if (text == nullptr) return {};
  std::string out(text);
  std::free(text);
  return out;
}

bool import_wisdom(const std::string& text) {
  const std::lock_guard lock(fftw_lock());
  return fftwf_import_wisdom_from_string(text.c_str()) != 0;
}

}  // namespace engine::tf::plan
