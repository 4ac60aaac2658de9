#pragma once
// Single-precision FFT plans of any length, cached per thread.
//
//   auto fwd = engine::tf::plan::get(n, engine::tf::plan::Direction::Forward);
//   fwd->execute(buffer);  // in place, unscaled
//   auto r2c = engine::tf::plan::get(n, engine::tf::plan::Direction::RealForward);
//   r2c->execute(samples, bins);  // n real values to n / 2 + 1 bins, out of place
//
// Plans are shared handles: they may be kept in a record that moves to another
// thread and run there. Creating and destroying plans goes through one
// process-wide lock because FFTW's planner is not thread-safe; running them does not.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include <fftw3.h>

namespace engine::tf::plan {

using Complex = std::complex<float>;

enum class Direction : std::uint8_t {
  Forward,      // complex, in place: X[k] = sum x[t] e^(-2 pi i k t / n)
  Inverse,      // complex, in place, with e^(+2 pi i k t / n)
  RealForward,  // n real values to bins 0 ... n / 2, out of place
  RealInverse,  // bins 0 ... n / 2 of a conjugate-symmetric spectrum to n real values,
                // out of place; the bins are overwritten
};

// Planner flags of the plans made on demand: they come at once, where measuring takes seconds.
inline constexpr unsigned PLAN_FLAGS = FFTW_ESTIMATE;

// How a plan is chosen: at once from FFTW's estimates, or a measured one (FFTW timed the
// candidates) taken from FFTW's wisdom, where measure_aside() put it.
enum class Rigor : std::uint8_t { Estimate, Measure };

// The longest the measuring of one plan may take in its own process; past it FFTW keeps its
// estimate (about 5 s at 131072 points, 16 s and more at 524288 on a busy machine).
inline constexpr double MEASURE_SECONDS = 120.0;

// Allocator giving the SIMD alignment FFTW plans for, so buffers built with it
// take the fast path.
template <class T>
struct AlignedAllocator {
  using value_type = T;
  static constexpr std::align_val_t ALIGN{64};
  AlignedAllocator() = default;
  template <class U>
  AlignedAllocator(const AlignedAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), ALIGN)); }
  void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, ALIGN); }
  template <class U>
  bool operator==(const AlignedAllocator<U>&) const noexcept {
    return true;
  }
};

using Buffer = std::vector<Complex, AlignedAllocator<Complex>>;
using RealBuffer = std::vector<float, AlignedAllocator<float>>;

// One transform of length n in one direction; none scales. Any buffer works;
// SIMD-aligned ones (Buffer, RealBuffer) run the faster plan. Buffers shorter than
// the transform, or a call that does not fit the direction, are programming errors
// and abort. Planning failures (out of memory, a length FFTW cannot take) throw.
class Plan {
 public:
  // Estimated plans. See from_wisdom() for measured ones.
  explicit Plan(std::size_t n, Direction direction);
  ~Plan();
  Plan(const Plan&) = delete;
  Plan& operator=(const Plan&) = delete;

  std::size_t size() const { return n_; }
  Direction direction() const { return direction_; }
  Rigor rigor() const { return rigor_; }

  // Forward or Inverse: transforms the first size() values in place.
  void execute(std::span<Complex> data) const;

  // RealForward: size() samples to size() / 2 + 1 bins.
  void execute(std::span<const float> in, std::span<Complex> out) const;

  // RealInverse: size() / 2 + 1 bins (overwritten) to size() samples.
  void execute(std::span<Complex> in, std::span<float> out) const;

 private:
  friend std::shared_ptr<const Plan> from_wisdom(std::size_t n, Direction direction);
  Plan(std::size_t n, Direction direction, Rigor rigor);

  fftwf_plan chosen(bool aligned) const { return aligned ? aligned_ : unaligned_; }

  std::size_t n_;
  Direction direction_;
  Rigor rigor_;
  fftwf_plan aligned_ = nullptr;
  fftwf_plan unaligned_ = nullptr;
};

using Handle = std::shared_ptr<const Plan>;

// The calling thread's plan for (n, direction), made on the first request and
// returned again for every repeated one; the thread's cache is dropped with it.
Handle get(std::size_t n, Direction direction);

// How many plans the calling thread's cache holds.
std::size_t cached();

// Makes the plan for (n, direction) every thread's best one from now on; meant for measured
// plans made in the background.
void share(Handle plan);

// The shared plan for (n, direction) when there is one, else the calling thread's get().
Handle best(std::size_t n, Direction direction);

// How many plans were shared so far: a holder of plans takes best() again when it changed.
std::uint64_t shared_count();

// The measured plan for (n, direction), its SIMD-aligned form made from FFTW's wisdom (the
// unaligned one stays estimated); none when the wisdom does not hold it. Never measures, so
// it holds FFTW's planner only for moments.
Handle from_wisdom(std::size_t n, Direction direction);

// Measures the plans of length n in `directions` in a child process of its own, which
// starts with this process's wisdom, and returns FFTW's wisdom text from it, for
// import_wisdom(). Meanwhile this process plans on as usual: FFTW's planner is not held. The
// child keeps the usual priority: measured in the slices a low one gets on a busy machine,
// every candidate would look slow and the choice would be by chance. None when the child
// failed, its text was over `most_bytes`, or `stop` was requested (the child is then killed
// at once).
std::optional<std::string> measure_aside(std::size_t n, std::span<const Direction> directions,
                                         std::size_t most_bytes, const std::stop_token& stop);

// FFTW's accumulated wisdom as text, and adding wisdom from text (false when FFTW does not
// take it; what it held before stays).
std::string export_wisdom();
bool import_wisdom(const std::string& text);

}  // namespace engine::tf::plan
