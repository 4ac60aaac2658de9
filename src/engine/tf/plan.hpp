#pragma once
// Complex single-precision FFT plans of any length, cached per thread.
//
//   auto fwd = engine::tf::plan::get(n, engine::tf::plan::Direction::Forward);
//   fwd->execute(buffer);  // in place, unscaled
//
// Plans are shared handles: they may be kept in a record that moves to another
// thread and run there. Creating and destroying plans goes through one
// process-wide lock because FFTW's planner is not thread-safe; running them does not.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <unordered_map>
#include <vector>

#include <fftw3.h>

namespace engine::tf::plan {

using Complex = std::complex<float>;

enum class Direction : std::uint8_t { Forward, Inverse };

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

// One transform of length n in one direction: forward X[k] = sum x[t] e^(-2 pi i k t / n),
// inverse with +; neither scales.
class Plan {
 public:
  Plan(std::size_t n, Direction direction);
  ~Plan();
  Plan(const Plan&) = delete;
  Plan& operator=(const Plan&) = delete;

  std::size_t size() const { return n_; }
  Direction direction() const { return direction_; }

  // Transforms the first size() values in place; a shorter buffer is left unchanged.
  // Any buffer works; SIMD-aligned ones (Buffer) run the faster plan.
  void execute(std::span<Complex> data) const;

 private:
  std::size_t n_;
  Direction direction_;
  fftwf_plan aligned_ = nullptr;
  fftwf_plan unaligned_ = nullptr;
};

using Handle = std::shared_ptr<const Plan>;

// A thread's cache of plans by length and direction.
class Planner {
 public:
  Handle get(std::size_t n, Direction direction);
  std::size_t count() const { return plans_.size(); }

 private:
  std::unordered_map<std::uint64_t, Handle> plans_;
};

// The calling thread's planner, created on its first request and dropped with the thread.
extern thread_local Planner PLANNER;

// PLANNER.get: the same plan for every repeated request on one thread.
Handle get(std::size_t n, Direction direction);

}  // namespace engine::tf::plan
