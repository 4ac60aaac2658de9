/*
 * Checks two ways of measuring delay: a search for the lag between two recordings, in samples, and
 * a fit of the delay that a response on the frequency grid carries, in seconds. The inputs are
 * built with a known delay, so each result can be compared with the number put in. Input without
 * an answer must give nullopt from the search, but a neutral 0 from the fit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "src/engine/tf/delay.hpp"
#include "src/engine/tf/grid.hpp"
#include "tests/engine/tf/signals.hpp"

namespace engine::tf {
namespace {

using namespace testing;

TEST(FindDelay, FindsTheLagOfAWhiteNoiseCopy) {
  const auto ref = white_noise(96000, 1);
  const auto found = find_delay(delayed(ref, 480), ref, 48000.0f);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->samples, 480u);
  // A clean copy must also be reported with high quality, not just at the right lag.
  EXPECT_GT(found->quality, 60.0f);

  const auto same = find_delay(ref, ref, 48000.0f);
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->samples, 0u);
}

TEST(FindDelay, AnEarlyDirectSoundWinsOnlyAboveSeventyPercent) {
  const auto ref = white_noise(48000, 2);
  const auto reflection = delayed(ref, 300);
  struct Case {
    float direct;
    std::size_t want;
  };
  // The two levels bracket the threshold: at 0.6 the stronger reflection at 300 wins, at 0.8 the
  // earlier sound at 100 does although it is still the weaker one.
  for (const auto [direct, want] : {Case{0.6f, 300}, Case{0.8f, 100}}) {
    const auto mic = plus(reflection, delayed(ref, 100), direct);
    const auto found = find_delay(mic, ref, 48000.0f);
    ASSERT_TRUE(found.has_value()) << direct;
    EXPECT_EQ(found->samples, want) << "direct sound at " << direct << " of the reflection";
  }
}

TEST(FindDelay, SearchesOnlyTheLastCommonSamples) {
  // A longer microphone history: only its last samples pair with the reference.
  const auto ref = white_noise(30000, 3);
  auto mic = delayed(ref, 250);
  // The two histories are aligned at their ends. Aligned at their starts, the lag would come out
  // as 5250 instead of 250.
  mic.insert(mic.begin(), 5000, 0.9f);
  const auto found = find_delay(mic, ref, 48000.0f);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->samples, 250u);
}

TEST(FindDelay, NothingForShortSilentOrSlowInput) {
  const auto noise = white_noise(1000, 4);
  const std::vector<float> zeros(1000, 0.0f);
  const std::vector<float> two = {0.5f, -0.5f};
  const std::vector<float> none;
  EXPECT_EQ(find_delay(two, two, 48000.0f), std::nullopt);
  EXPECT_EQ(find_delay(none, noise, 48000.0f), std::nullopt);
  EXPECT_EQ(find_delay(noise, none, 48000.0f), std::nullopt);
  // Two samples at 4 Hz are half a second; 3.9 Hz falls just short of that, so there is no search.
  EXPECT_EQ(find_delay(noise, noise, 3.9f), std::nullopt);
  EXPECT_EQ(find_delay(noise, noise, std::numeric_limits<float>::quiet_NaN()), std::nullopt);
  EXPECT_EQ(find_delay(zeros, zeros, 48000.0f), std::nullopt);
  EXPECT_NE(find_delay(noise, noise, 4.0f), std::nullopt) << "4 Hz searches lags up to 2";
}

std::vector<std::complex<float>> pure_delay(double seconds) {
  std::vector<std::complex<float>> g;
  for (const float f : point_freq()) {
    // The phase is worked out in double and narrowed last. At 20 kHz and 0.457 s it is about 57000
    // radians, where a float still resolves 0.004.
    g.push_back(std::polar(1.0f, static_cast<float>(-2.0 * std::numbers::pi * f * seconds)));
  }
  return g;
}

TEST(BulkDelay, FindsAPureDelayWithinAMicrosecond) {
  // The delays include zero and a negative one, and go up to near the 0.5 s end of the range.
  for (const double tau : {0.0123, 0.0, -0.02, 0.25, 0.4567891}) {
    EXPECT_NEAR(bulk_delay(pure_delay(tau)), tau, 1e-6) << tau;
  }
}

TEST(BulkDelay, UsesOnlyPointsWithin30DbOfThePeak) {
  // Points 40 dB down carry a different delay and must not pull the result.
  auto g = pure_delay(0.0123);
  const auto other = pure_delay(0.1);
  // 0.01 is -40 dB. Half of the grid, everything below about 640 Hz, is spoiled this way, so the
  // result rests on the upper 120 points.
  for (std::size_t i = 0; i < 120; ++i) g[i] = 0.01f * other[i];
  EXPECT_NEAR(bulk_delay(g), 0.0123, 1e-6);
}

TEST(BulkDelay, NeutralForZeroOrBrokenResponsesAndBoundedOutOfRange) {
  EXPECT_EQ(bulk_delay(std::vector<std::complex<float>>(240)), 0.0f);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(bulk_delay(std::vector<std::complex<float>>(240, {inf, 0.0f})), 0.0f);
  EXPECT_EQ(bulk_delay(std::vector<std::complex<float>>(240, {nan, nan})), 0.0f);
  // All points are equal here and so within 30 dB of the peak; the level itself is too small to
  // use.
  EXPECT_EQ(bulk_delay(std::vector<std::complex<float>>(240, {1e-40f, 0.0f})), 0.0f) << "subnormal";
  // A delay beyond the range has no right answer, so only the bounds are checked.
  const float far = bulk_delay(pure_delay(0.6));
  EXPECT_GE(far, -0.05f);
  EXPECT_LE(far, 0.5f);
}

}  // namespace
}  // namespace engine::tf
