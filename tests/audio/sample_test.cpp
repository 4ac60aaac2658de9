// Sample conversions of the layer: the fixed values, and a round trip per format.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "audio/sample.hpp"

using audio::SampleFormat;
namespace sample = audio::sample;

namespace {

// The object bytes of v in the machine's own byte order, with the unused tail zeroed. Eight bytes
// hold the widest formats, the 64-bit ones; a larger T would overrun the array.
template <class T>
std::array<std::byte, 8> bytes_of(T v) {
  std::array<std::byte, 8> b{};
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

// dispatch turns the runtime format into the template argument that sample::read needs, so the
// tables below can loop over formats.
float read(SampleFormat f, const std::byte* p) {
  float out = 0;
  sample::dispatch(f, [&]<SampleFormat F>() { out = sample::read<F>(p); });
  return out;
}

void write(SampleFormat f, std::byte* p, float s) {
  sample::dispatch(f, [&]<SampleFormat F>() { sample::write<F>(p, s); });
}

// T must be the type that holds one sample of f, since it decides how many bytes are read back.
// The 24-bit formats use a 32-bit integer.
template <class T>
T written(SampleFormat f, float s) {
  std::array<std::byte, 8> b{};
  write(f, b.data(), s);
  T v;
  std::memcpy(&v, b.data(), sizeof v);
  return v;
}

}  // namespace

TEST(Sample, ReadsTheFixedValues) {
  struct Case {
    SampleFormat f;
    std::array<std::byte, 8> raw;
    float want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Signed values are divided by half the range, and unsigned ones have the midpoint taken off
  // first: U8 255 gives (255 - 128) / 128, and U32 0xC0000000 gives 2^30 / 2^31 = 0.5. NaN,
  // infinity and doubles too large for a float read as 0.
  const Case cases[] = {
      {SampleFormat::U8, bytes_of<std::uint8_t>(128), 0.0f},
      {SampleFormat::U8, bytes_of<std::uint8_t>(0), -1.0f},
      {SampleFormat::U8, bytes_of<std::uint8_t>(255), 127.0f / 128},
      {SampleFormat::I8, bytes_of<std::int8_t>(-128), -1.0f},
      {SampleFormat::I16, bytes_of<std::int16_t>(16384), 0.5f},
      {SampleFormat::U16, bytes_of<std::uint16_t>(0), -1.0f},
      {SampleFormat::I24, bytes_of<std::int32_t>(-(1 << 23)), -1.0f},
      {SampleFormat::I24, bytes_of<std::int32_t>(1 << 22), 0.5f},
      {SampleFormat::U24, bytes_of<std::uint32_t>(1 << 23), 0.0f},
      {SampleFormat::U24, bytes_of<std::uint32_t>(0), -1.0f},
      {SampleFormat::I32, bytes_of<std::int32_t>(INT32_MIN), -1.0f},
      {SampleFormat::U32, bytes_of<std::uint32_t>(0xC0000000u), 0.5f},
      {SampleFormat::I64, bytes_of<std::int64_t>(INT64_MIN / 4), -0.25f},
      {SampleFormat::U64, bytes_of<std::uint64_t>(0x8000000000000000ull), 0.0f},
      {SampleFormat::F32, bytes_of<float>(nan), 0.0f},
      {SampleFormat::F32, bytes_of<float>(std::numeric_limits<float>::infinity()), 0.0f},
      {SampleFormat::F32, bytes_of<float>(-0.75f), -0.75f},
      {SampleFormat::F64, bytes_of<double>(1e300), 0.0f},  // finite, but not as a float
      {SampleFormat::F64, bytes_of<double>(0.125), 0.125f},
  };
  // Exact equality is possible because each wanted value is a short binary fraction that a float
  // holds without rounding.
  for (const auto& c : cases) EXPECT_EQ(read(c.f, c.raw.data()), c.want) << audio::format_name(c.f);
}

TEST(Sample, WritesTruncatedAndLimited) {
  // Full scale is 2^23, one more than the format can hold, so 1.0 is limited to the largest value.
  // The other integer formats treat 1.0 the same way.
  EXPECT_EQ(written<std::int32_t>(SampleFormat::I24, 1.0f), (1 << 23) - 1);
  EXPECT_EQ(written<std::uint8_t>(SampleFormat::U8, 1.0f), 255);
  // Silence in an unsigned format is its midpoint, not 0.
  EXPECT_EQ(written<std::uint8_t>(SampleFormat::U8, 0.0f), 128);
  EXPECT_EQ(written<std::int16_t>(SampleFormat::I16, -1.0f), -32768);
  EXPECT_EQ(written<std::int16_t>(SampleFormat::I16, 2.0f), 32767);
  // -0.99999 * 32768 = -32767.67, which rounding down would have made -32768.
  EXPECT_EQ(written<std::int16_t>(SampleFormat::I16, -0.99999f), -32767);  // truncates toward zero
  EXPECT_EQ(written<std::int32_t>(SampleFormat::I32, 1.0f), INT32_MAX);
  EXPECT_EQ(written<std::int32_t>(SampleFormat::I32, -2.0f), INT32_MIN);
  // 1.0 scales to 2^63, which no int64_t can hold. The limit has to apply before the conversion,
  // as converting an out-of-range float to an integer is undefined.
  EXPECT_EQ(written<std::int64_t>(SampleFormat::I64, 1.0f), INT64_MAX);
  EXPECT_EQ(written<std::uint64_t>(SampleFormat::U64, -1.0f), 0u);
  EXPECT_EQ(written<std::uint32_t>(SampleFormat::U32, 1.0f), UINT32_MAX);
  EXPECT_EQ(written<std::uint32_t>(SampleFormat::U24, -1.0f), 0u);
  EXPECT_EQ(written<std::int8_t>(SampleFormat::I8, std::numeric_limits<float>::quiet_NaN()), 0);
  // The float is widened as it is: the stored double is that of 0.1f, not the closer 0.1.
  EXPECT_EQ(written<double>(SampleFormat::F64, 0.1f), double(0.1f));
}

// What one format writes, it reads back within its step, for every PCM format.
TEST(Sample, RoundTripsWithinOneStep) {
  for (auto f : audio::pcm_formats) {
    const std::size_t bits = audio::sample_bytes(f) * 8;
    // The 24-bit formats sit in a wider container, so their step can't be derived from the byte
    // count and is set to 2^-23.
    const bool is_24 = f == SampleFormat::I24 || f == SampleFormat::U24;
    const float step = f == SampleFormat::F32 || f == SampleFormat::F64
                           ? 0.0f
                           : std::ldexp(1.0f, -int(is_24 ? 23 : bits - 1));
    for (float s : {-1.0f, -0.7071f, -0.001f, 0.0f, 0.3333f, 0.999f}) {
      std::array<std::byte, 8> b{};
      write(f, b.data(), s);
      float back = read(f, b.data());
      // For I8, 0.999 * 128 = 127.87 is written as 127 and reads back as 0.9922, off by 0.0068
      // with a step of 0.0078. The extra 1e-7 covers float rounding, which matters where the step
      // is 0 or finer than a float resolves.
      EXPECT_LE(std::fabs(back - s), step + 1e-7f) << audio::format_name(f) << " " << s;
      // Catches rounding to nearest, which the step check alone lets pass: in I8, 0.3333 * 128 =
      // 42.66 would become 43 and read back as 0.336, larger than what went in.
      EXPECT_LE(std::fabs(back), std::fabs(s) + 1e-7f) << "truncation moves toward zero";
    }
  }
}

// The formats of up to 24 bits convert in single precision; every float, awkward ones
// included, must land on the integer the exact (double) truncate-and-limit gives.
TEST(Sample, NarrowFormatsWriteTheExactTruncatedValue) {
  const struct {
    SampleFormat f;
    int bits;
    bool is_unsigned;
  } formats[] = {{SampleFormat::I8, 8, false},  {SampleFormat::U8, 8, true},   {SampleFormat::I16, 16, false},
                 {SampleFormat::U16, 16, true}, {SampleFormat::I24, 24, false}, {SampleFormat::U24, 24, true}};
  const float inf = std::numeric_limits<float>::infinity();
  // Values where single precision could go wrong. The float just below 1 is 1 - 2^-24, which in 24
  // bits scales to 8388607.5 and must become 8388607, not round up past the limit. 3e38 is finite
  // but overflows a float once scaled.
  std::vector<float> values = {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), inf, -inf, 3e38f, -3e38f,
                               1.0f, -1.0f, std::nextafter(1.0f, 0.0f), std::nextafter(-1.0f, 0.0f),
                               std::numeric_limits<float>::denorm_min(), -1e-30f, 0.5f - 0x1p-25f};
  // A sweep between -1.1 and 1.1, so that it also crosses both limits.
  for (int k = 0; k < 2000; ++k) values.push_back(std::sin(0.37f * float(k)) * 1.1f);
  for (const auto& c : formats) {
    for (const float s : values) {
      const double full = std::ldexp(1.0, c.bits - 1);
      // Exact: scaling by a power of two loses nothing, and a double has the range for the largest
      // float.
      double v = double(s) * full;
      // NaN is handled first because clamp would pass it on, and converting it to an integer is
      // undefined.
      v = std::isnan(v) ? 0.0 : std::clamp(v, -full, full - 1);
      // The offset is added after truncation, so unsigned formats also truncate toward silence:
      // -0.5 of a U8 step gives 0 + 128 = 128, where adding first would give 127.
      const std::int64_t want = std::int64_t(v) + (c.is_unsigned ? std::int64_t(full) : 0);
      std::int64_t got = 0;
      switch (c.f) {
        case SampleFormat::I8: got = written<std::int8_t>(c.f, s); break;
        case SampleFormat::U8: got = written<std::uint8_t>(c.f, s); break;
        case SampleFormat::I16: got = written<std::int16_t>(c.f, s); break;
        case SampleFormat::U16: got = written<std::uint16_t>(c.f, s); break;
        case SampleFormat::I24: got = written<std::int32_t>(c.f, s); break;
        // Only U24 is left for this branch; a format added to the list above needs its own case
        // with a type of its width.
        default: got = written<std::uint32_t>(c.f, s); break;
      }
      EXPECT_EQ(got, want) << audio::format_name(c.f) << " " << s;
    }
  }
}
