/*
 * Compares single-precision FFT plans with a direct double-precision DFT and checks how plans are
 * cached, shared and refused. The accuracy tests draw a seeded random signal, narrow it into a
 * plan buffer, fetch a plan by length and direction, execute it and bound the error. Complex
 * transforms run in place, so a buffer is refilled whenever its input is needed again; real ones
 * go from one buffer to another. Neither direction scales its output, so round trips are compared
 * with n times the input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "src/engine/tf/plan.hpp"
#include "tests/engine/tf/signals.hpp"

namespace engine::tf {
namespace {

using plan::Direction;
using testing::slow_dft;

std::vector<std::complex<double>> random_signal(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<std::complex<double>> x(n);
  // Braces evaluate left to right, so the real part takes the first draw and a seed gives one
  // fixed signal.
  for (auto& v : x) v = {dist(rng), dist(rng)};
  return x;
}

// Largest error relative to the largest output value.
double relative_error(std::span<const plan::Complex> got, const std::vector<std::complex<double>>& want) {
  double err = 0;
  double top = 0;
  // The reference sets the length, so got must hold at least as many values; want needs a nonzero
  // value, or the final division is 0 / 0.
  for (std::size_t i = 0; i < want.size(); ++i) {
    err = std::max(err, std::abs(std::complex<double>(got[i]) - want[i]));
    top = std::max(top, std::abs(want[i]));
  }
  return err / top;
}

// Sizes of every kind FFTW meets: tiny, powers of two, smooth composites, primes
// (including large ones that go through the slow-radix path).
const std::size_t SIZES[] = {1, 2, 3, 5, 7, 8, 12, 97, 127, 360, 1000, 1009, 1024, 4096, 4099, 12289};

TEST(Plan, BothDirectionsMatchASlowDftAtAnySize) {
  for (const std::size_t n : SIZES) {
    const auto x = random_signal(n, static_cast<unsigned>(n));
    for (const auto& [dir, sign] : {std::pair{Direction::Forward, -1}, std::pair{Direction::Inverse, 1}}) {
      // The input is narrowed to float afresh for each direction, because execute overwrites buf;
      // x stays in double for the reference.
      plan::Buffer buf(x.begin(), x.end());
      plan::get(n, dir)->execute(buf);
      // Single precision: error grows like log n times the float epsilon.
      EXPECT_LT(relative_error(buf, slow_dft(x, sign)), 2e-6) << "n " << n;
    }
  }
}

TEST(Plan, ForwardThenInverseMultipliesByN) {
  const std::size_t n = 4099;
  const auto x = random_signal(n, 7);
  plan::Buffer buf(x.begin(), x.end());
  plan::get(n, Direction::Forward)->execute(buf);
  plan::get(n, Direction::Inverse)->execute(buf);
  std::vector<std::complex<double>> scaled(x);
  for (auto& v : scaled) v *= static_cast<double>(n);
  EXPECT_LT(relative_error(buf, scaled), 2e-6);
}

TEST(Plan, UnalignedBuffersGiveTheSameResult) {
  const std::size_t n = 4096;
  const auto x = random_signal(n, 3);
  plan::Buffer aligned(x.begin(), x.end());
  // One float past an aligned start is misaligned for every SIMD width.
  std::vector<float> raw(2 * n + 1);
  // The n complex values take 2n floats, and the extra one in raw makes room for the shift.
  auto* shifted = reinterpret_cast<plan::Complex*>(raw.data() + 1);
  // The copy has to come before the first execute, which replaces the input in aligned.
  std::copy(aligned.begin(), aligned.end(), shifted);
  const auto fwd = plan::get(n, Direction::Forward);
  fwd->execute(aligned);
  fwd->execute(std::span<plan::Complex>(shifted, n));
  // Parts uniform in [-1, 1) give bins of about sqrt(4096 * 2 / 3) = 52, so this absolute limit is
  // roughly 2e-5 of a typical bin.
  for (std::size_t k = 0; k < n; ++k) ASSERT_LT(std::abs(aligned[k] - shifted[k]), 1e-3f) << "bin " << k;
}

TEST(Plan, RealTransformsMatchASlowDftAtAnySize) {
  for (const std::size_t n : SIZES) {
    auto x = random_signal(n, static_cast<unsigned>(n) + 1);
    // Dropping the imaginary parts makes the spectrum conjugate symmetric, so bins 0 to n / 2 hold
    // all of it: 5 bins for n = 8, 3 for n = 5, 1 for n = 1.
    for (auto& v : x) v = v.real();
    const auto want = slow_dft(x, -1);
    plan::RealBuffer samples(n);
    for (std::size_t i = 0; i < n; ++i) samples[i] = static_cast<float>(x[i].real());
    plan::Buffer bins(n / 2 + 1);
    plan::get(n, Direction::RealForward)->execute(samples, bins);
    EXPECT_LT(relative_error(bins, {want.begin(), want.begin() + static_cast<std::ptrdiff_t>(n / 2 + 1)}),
              2e-6)
        << "n " << n;
    EXPECT_EQ(samples[0], static_cast<float>(x[0].real())) << "the forward input is kept";

    // Back through the real inverse: n times the samples.
    plan::RealBuffer back(n);
    plan::get(n, Direction::RealInverse)->execute(bins, back);
    std::vector<std::complex<double>> scaled(x);
    for (auto& v : scaled) v *= static_cast<double>(n);
    // Widened to complex with zero imaginary parts so that relative_error can be used again.
    plan::Buffer as_complex(back.begin(), back.end());
    EXPECT_LT(relative_error(as_complex, scaled), 2e-6) << "n " << n;
  }
}

TEST(PlanDeathTest, ShortBuffersAndWrongCallsAreProgrammingErrors) {
  // This style re-runs the test binary for each death check instead of carrying on from a bare
  // fork, which is unreliable once a process has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  plan::Buffer buf(100, {1.0f, 0.0f});
  EXPECT_DEATH(plan::get(128, Direction::Forward)->execute(buf), "shorter than the transform");
  plan::RealBuffer samples(128);
  plan::Buffer bins(64);  // one short of 128 / 2 + 1
  EXPECT_DEATH(plan::get(128, Direction::RealForward)->execute(samples, bins), "shorter than the transform");
  // The length is not the point here: a real direction is given the single-buffer call meant for
  // complex transforms.
  EXPECT_DEATH(plan::get(128, Direction::RealForward)->execute(buf), "real transform run in place");
}

TEST(Plan, ALengthFftwCannotTakeIsRefused) {
  const std::size_t too_long = static_cast<std::size_t>(std::numeric_limits<int>::max()) + 1;
  // Earlier tests may have left plans cached on this thread, so the count is compared with its
  // value before the call, not with zero.
  const std::size_t before = plan::cached();
  EXPECT_THROW(plan::get(too_long, Direction::Forward), std::length_error);
  EXPECT_EQ(plan::cached(), before) << "a refused plan leaves no entry behind";
}

TEST(Plan, RepeatedRequestsOnOneThreadShareAPlan) {
  const auto a = plan::get(4096, Direction::Forward);
  EXPECT_EQ(plan::get(4096, Direction::Forward), a);
  const auto inverse = plan::get(4096, Direction::Inverse);
  EXPECT_NE(inverse, a);
  EXPECT_EQ(inverse->direction(), Direction::Inverse);
  EXPECT_EQ(a->size(), 4096u);

  plan::Handle other;
  // The join comes before other is read, so the handle is fully written by then and its thread is
  // gone.
  std::thread([&other] { other = plan::get(4096, Direction::Forward); }).join();
  EXPECT_NE(other, a) << "each thread plans on its own";
  // A plan kept after its thread ended still runs here.
  plan::Buffer buf(4096, {1.0f, 0.0f});
  other->execute(buf);
  // A constant 1 sums to n in bin 0 and cancels in the others.
  EXPECT_NEAR(buf[0].real(), 4096.0f, 1e-2f);
  EXPECT_NEAR(std::abs(buf[1]), 0.0f, 1e-2f);
}

TEST(Plan, ManyThreadsPlanningAtOnceGetWorkingPlans) {
  constexpr std::size_t threads = 8;
  // Each thread counts in its own slot, so no lock is needed; the assertions wait until all
  // threads have joined.
  std::vector<int> failures(threads, 0);
  std::vector<std::thread> pool;
  for (std::size_t t = 0; t < threads; ++t) {
    pool.emplace_back([t, &failures] {
      // Every thread walks the same sizes in a different order, so creations overlap.
      std::vector<std::size_t> sizes;
      for (std::size_t n = 1; n <= 200; ++n) sizes.push_back(n);
      for (std::size_t n : {4096u, 4099u, 16384u, 48000u}) sizes.push_back(n);
      std::shuffle(sizes.begin(), sizes.end(), std::mt19937(static_cast<unsigned>(t)));
      for (const std::size_t n : sizes) {
        for (const auto dir : {Direction::Forward, Direction::Inverse}) {
          // A unit impulse at 1 transforms to e^(-+2 pi i k / n).
          plan::Buffer buf(n);
          // For n = 1 the index wraps to 0, and the expected value below becomes 1 because its
          // angle uses the same 1 % n.
          buf[1 % n] = 1.0f;
          plan::get(n, dir)->execute(buf);
          const double sign = dir == Direction::Forward ? -1.0 : 1.0;
          // Checks about eight bins of a long transform, and every bin when n is below 14: n =
          // 4096 steps by 585 and visits 0, 585, ... 4095.
          for (std::size_t k = 0; k < n; k += std::max<std::size_t>(n / 7, 1)) {
            const auto want = std::polar(1.0, sign * 2.0 * std::numbers::pi * static_cast<double>(k % n) *
                                                  static_cast<double>(1 % n) / static_cast<double>(n));
            if (std::abs(std::complex<double>(buf[k]) - want) > 1e-4) ++failures[t];
          }
        }
      }
      // The 200 short sizes and 4 long ones are distinct, so two directions make 408 entries in
      // this thread's own cache.
      if (plan::cached() != 2 * 204) ++failures[t];
    });
  }
  for (auto& th : pool) th.join();
  for (std::size_t t = 0; t < threads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace engine::tf
