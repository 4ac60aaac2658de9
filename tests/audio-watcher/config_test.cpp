// The stream-configuration choice: the rate for a range, and the range for a rate.
#include <gtest/gtest.h>

#include "audio-watcher/config.hpp"

using audio::ConfigRange;
using audio::SampleFormat;
using audio_watcher::config::best_rate_in_range;
using audio_watcher::config::pick_config;

TEST(BestRate, Cases) {
  struct Case {
    std::uint32_t wanted, min, max, want;
  };
  const Case cases[] = {
      {48000, 8000, 192000, 48000},  // in range
      {96000, 44100, 48000, 48000},  // divisor
      {22050, 44100, 44100, 44100},  // the multiple scores 98
      {32000, 8000, 44100, 32000},
      {11025, 44100, 96000, 44100},   // factor 4 is the first in range
      {48000, 96000, 192000, 96000},  // the multiple by 2 before the one by 4
      {192000, 8000, 48000, 48000},   // divisor 4 before anything larger, 44.1 kHz floor
      {44100, 48000, 48000, 48000},   // nothing divides: clamped
      {16000, 8000, 44100, 16000},
      {8000, 44100, 192000, 48000},  // 8000 × 6
      {96000, 8000, 32000, 32000},   // below 44.1 kHz the floor is the minimum; divisor 3
      {100, 200, 300, 200},          // multiple by 2
      {7, 20, 30, 21},               // multiple by 3
      {0, 44100, 48000, 44100},      // nothing sensible: the floor
  };
  for (const auto& c : cases)
    EXPECT_EQ(best_rate_in_range(c.wanted, c.min, c.max), c.want)
        << c.wanted << " in " << c.min << " … " << c.max;
}

TEST(PickConfig, Cases) {
  auto range = [](std::uint16_t ch, std::uint32_t lo, std::uint32_t hi, SampleFormat f) {
    return ConfigRange{ch, lo, hi, {64, 4096}, f};
  };
  struct Case {
    const char* what;
    std::vector<ConfigRange> ranges;
    std::uint32_t wanted;
    std::size_t pick;  // index into ranges
    std::uint32_t rate;
  };
  const Case cases[] = {
      {"format rank before channels",
       {range(2, 48000, 48000, SampleFormat::F32), range(8, 48000, 48000, SampleFormat::I24)},
       48000,
       0,
       48000},
      {"44.1 kHz and up before the format",
       {range(2, 48000, 48000, SampleFormat::I16), range(2, 8000, 32000, SampleFormat::F32)},
       48000,
       0,
       48000},
      {"the wanted rate itself before a multiple",
       {range(2, 96000, 96000, SampleFormat::F32), range(2, 44100, 48000, SampleFormat::F32)},
       48000,
       1,
       48000},
      {"a whole ratio before none",
       {range(2, 96000, 96000, SampleFormat::F32), range(2, 44100, 44100, SampleFormat::F32)},
       48000,
       0,
       96000},
      {"more channels at an equal key",
       {range(4, 8000, 96000, SampleFormat::F32), range(2, 8000, 96000, SampleFormat::F32)},
       48000,
       0,
       48000},
      {"a full tie goes to the later range",
       {range(2, 8000, 96000, SampleFormat::F32), range(2, 8000, 96000, SampleFormat::F32)},
       44100,
       1,
       44100},
      {"DSD ranks last",
       {range(2, 48000, 48000, SampleFormat::DsdU8), range(2, 48000, 48000, SampleFormat::U8)},
       48000,
       1,
       48000},
  };
  for (const auto& c : cases) {
    auto got = pick_config(c.ranges, c.wanted);
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(got->rate, c.rate) << c.what;
    EXPECT_EQ(got->range, c.ranges[c.pick]) << c.what;
  }
  EXPECT_FALSE(pick_config({}, 48000));
}
