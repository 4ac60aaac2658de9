// Octave fill: the mean confidence of the grid points in ten octave bands.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "src/engine/wire/octave_fill.hpp"

namespace {

using engine::wire::octave_fill;

// Grid points of each band c / sqrt 2 <= 20 * 1000^(i / 239) < c * sqrt 2, c = 31.25 * 2^k;
// the top band runs to the end of the grid at 20 kHz.
constexpr std::array<std::pair<int, int>, 10> BANDS = {{{4, 27},
                                                        {28, 51},
                                                        {52, 75},
                                                        {76, 99},
                                                        {100, 123},
                                                        {124, 147},
                                                        {148, 171},
                                                        {172, 195},
                                                        {196, 219},
                                                        {220, 239}}};

TEST(OctaveFill, MeanConfidenceOfEachBandsGridPoints) {
  std::vector<float> confidence(240);
  for (std::size_t i = 0; i < confidence.size(); ++i) confidence[i] = static_cast<float>(i) / 256.0f;
  const auto fill = octave_fill(confidence);
  for (std::size_t k = 0; k < BANDS.size(); ++k) {
    const auto [first, last] = BANDS[k];
    EXPECT_FLOAT_EQ(fill[k], (first + last) / 2.0f / 256.0f) << "band " << k;
  }

  // The four points below 22.1 Hz belong to no band.
  std::vector<float> below(240, 0.0f);
  for (int i = 0; i < 4; ++i) below[i] = 1.0f;
  EXPECT_EQ(octave_fill(below), (std::array<float, 10>{}));
}

TEST(OctaveFill, BandsWithoutPointsGiveZero) {
  EXPECT_EQ(octave_fill({}), (std::array<float, 10>{}));
  const std::vector<float> first_band(28, 1.0f);  // points 0 ... 27 only
  const auto fill = octave_fill(first_band);
  EXPECT_FLOAT_EQ(fill[0], 1.0f);
  for (std::size_t k = 1; k < fill.size(); ++k) EXPECT_EQ(fill[k], 0.0f) << "band " << k;
}

}  // namespace
