// 32-bit floats: shortest positional text that reads back to the same bits.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "tests/kvn/records.hpp"
#include "tests/support/kvn_text.hpp"

namespace {

using kvn_text::compact;
using kvn_text::read;
using kvn_text::read_error;

// Checks how floating point values turn into text and back: compact writes a value, read parses
// it, and read_error returns the message for text that must be refused. Fixed tables pin exact
// spellings, and a seeded random run covers bit patterns the tables leave out. Results that must
// be exact are mostly compared as bits, because == treats 0.0 and -0.0 as equal and a NaN as
// unequal to itself.
TEST(Float, TableIsWrittenExactlyAndReadsBack) {
  const struct {
    float value;
    // The float maximum is expected as 34028235 followed by zeros: those eight digits already
    // identify it, so its later exact digits are not written.
    const char* text;
  } cases[] = {
      {1.0f, "1.0"},
      {0.7f, "0.7"},
      {48000.0f, "48000.0"},
      {-20.0f, "-20.0"},
      {0.00001f, "0.00001"},
      {std::numeric_limits<float>::max(), "340282350000000000000000000000000000000.0"},
      {std::numeric_limits<float>::denorm_min(), "0.000000000000000000000000000000000000000000001"},
      {-0.0f, "-0.0"},
      {0.0f, "0.0"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {1.25f, "1.25"},
      {123456.7f, "123456.7"},
      {1e10f, "10000000000.0"},
      {16777216.0f, "16777216.0"},
      {0.1f + 0.2f, "0.3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compact(c.value), c.text);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(read<float>(c.text)), std::bit_cast<std::uint32_t>(c.value))
        << c.text;
  }
}

TEST(Float, NaNKeepsItsSign) {
  float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(compact(nan), "NaN");
  EXPECT_EQ(compact(-nan), "-NaN");
  for (auto [text, negative] :
       {std::pair{"NaN", false}, {"-NaN", true}, {"+NaN", false}, {"NaNf32", false}}) {
    float v = read<float>(text);
    EXPECT_TRUE(std::isnan(v)) << text;
    EXPECT_EQ(std::signbit(v), negative) << text;
  }
}

TEST(Float, AcceptedSpellings) {
  // Out-of-range text is not an error: 1e39 exceeds the float maximum of about 3.4e38 and gives
  // infinity, while 1e-50 lies below half the smallest subnormal and gives zero. The last row sits
  // just under the midpoint between the maximum and 2^128, so it rounds down to the maximum.
  const struct {
    const char* text;
    float value;
  } cases[] = {
      {"1", 1.0f},
      {"1.", 1.0f},
      {".5", 0.5f},
      {"1e3", 1000.0f},
      {"1E3", 1000.0f},
      {"+2.5", 2.5f},
      {"1_000.5", 1000.5f},
      {"2.5f32", 2.5f},
      {"-0", -0.0f},
      {"1e-3", 0.001f},
      {"1_e2", 100.0f},
      {"+inf", INFINITY},
      {"inff32", INFINITY},
      {"1e39", INFINITY},
      {"-1e39", -INFINITY},
      {"1e-50", 0.0f},
      {"3.4028235677973366e38", std::numeric_limits<float>::max()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::bit_cast<std::uint32_t>(read<float>(c.text)), std::bit_cast<std::uint32_t>(c.value))
        << c.text;
}

TEST(Float, RoundsCorrectlyWithoutDoubleRounding) {
  // 1 + 2^-24 + 2^-60: through a double this would round to 1.0 first, then tie to even 1.0;
  // rounded once it is above the halfway point and becomes the next float up.
  EXPECT_EQ(read<float>("1.00000005960464477539062500000000000000000000000000000000000000000000000000001"),
            std::nextafter(1.0f, 2.0f));
  // This is 1 + 2^-24, midway between 1.0 and 1 + 2^-23; 1.0 wins because its last mantissa bit is
  // zero.
  EXPECT_EQ(read<float>("1.000000059604644775390625"), 1.0f);  // exact halfway: ties to even
}

TEST(Float, LongMantissasKeepTheirMagnitude) {
  // Out of range either way, with more digits than the exponent's own size: the digits
  // before the point count as much as the exponent does.
  const std::string zeros(200000, '0');
  // The digit 1 stands 200001 places after the point, so the value is 10^(300000 - 200001) =
  // 10^99999.
  EXPECT_EQ(read<float>("0." + zeros + "1e300000"), INFINITY);
  EXPECT_EQ(read<float>("-0." + zeros + "1e300000"), -INFINITY);
  // Here the value is 10^(200000 - 300000) = 10^-100000, which underflows; comparing with 0u also
  // demands a positive zero.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(read<float>("1" + zeros + "e-300000")), 0u);
  EXPECT_EQ(read<double>("0." + zeros + "1e300000"), INFINITY);
}

TEST(Float, RejectedSpellings) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"_1.0", "1:1: Unexpected leading underscore in a number"},
      {"1._5", "1:1-1:3: Unexpected underscore in float"},
      {"infinity", "1:1: Expected float"},
      {"nan", "1:1: Expected float"},
      {"1.5f64",
       "1:1-1:7: Expected a 32-bit floating point number but found a 64-bit floating point number instead"},
      {"1.2.3", "1:1-1:6: Expected float"},
      {"e5", "1:1: Expected float"},
      {"", "1:1: Unexpected end of KVN"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<float>(c.text), c.error) << c.text;
}

TEST(Float, RandomBitPatternsRoundTrip) {
  std::mt19937 rng(20261214);
  for (int i = 0; i < 200000; ++i) {
    // The generator yields full 32-bit values, so subnormals, infinities and NaNs can come up, and
    // the fixed seed repeats the same sequence on each run.
    auto bits = static_cast<std::uint32_t>(rng());
    float v = std::bit_cast<float>(bits);
    auto text = compact(v);
    ASSERT_EQ(text.find('e'), std::string::npos) << text;
    float back = read<float>(text);
    // A NaN is held only to its sign, since the text has no place for its payload bits.
    if (std::isnan(v)) {
      ASSERT_TRUE(std::isnan(back));
      ASSERT_EQ(std::signbit(back), std::signbit(v));
    } else {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(back), bits) << text;
    }
  }
}

TEST(Float, DoublesRoundTrip) {
  for (double v : {0.1, -1e300, 5e-324, 1.0, 123456789.125}) {
    auto text = compact(v);
    EXPECT_EQ(read<double>(text), v) << text;
  }
  EXPECT_EQ(compact(0.1), "0.1");
  EXPECT_EQ(compact(2.0), "2.0");
  // The suffix must match the target type: f32 is refused for a double even though 1.0 would fit
  // exactly.
  EXPECT_EQ(
      read_error<double>("1.0f32"),
      "1:1-1:7: Expected a 64-bit floating point number but found a 32-bit floating point number instead");
}

}  // namespace
