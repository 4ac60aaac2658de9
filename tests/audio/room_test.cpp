// The virtual room: what its inputs hear of what its output plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <thread>

#include "tests/audio/room_run.hpp"
#include "tests/support/virtual_host.hpp"

using audio::virt::FilterKind;
using room_run::record;
using test_host::quiet;

namespace {

constexpr double pi = std::numbers::pi;

// Amplitude and phase of frequency f in x (over whole periods of f at 48 kHz).
std::pair<double, double> tone(const std::vector<float>& x, double f, std::size_t from, std::size_t len) {
  // Projects x onto a cosine and a negated sine at f. For A*cos(wt + p) over whole periods the
  // sums come to A*cos(p)*len/2 and A*sin(p)*len/2; a window holding part of a period would leak
  // into both.
  double re = 0, im = 0;
  for (std::size_t i = from; i < from + len; ++i) {
    re += x[i] * std::cos(2 * pi * f * double(i) / 48000);
    im -= x[i] * std::sin(2 * pi * f * double(i) / 48000);
  }
  // The factor 2/len turns the projection back into A. The phase refers to index 0 of x, not to
  // `from`, because the angles use the absolute index, so two channels measured over the same
  // window compare directly.
  return {2 * std::hypot(re, im) / double(len), std::atan2(im, re)};
}

// Sums in double so that long recordings lose no precision. An empty x gives 0/0, which is NaN.
double rms(const std::vector<float>& x) {
  double s = 0;
  for (float v : x) s += double(v) * v;
  return std::sqrt(s / double(x.size()));
}

}  // namespace

// Channel 0 is the microphone and channel 1 the wire. The microphone is compared with the recorded
// wire rather than with a recomputed signal, shifted by the delay and scaled by the gain.
TEST(Room, DelaysScalesAndInvertsTheDirectSound) {
  struct Case {
    double delay_ms;
    double gain_db;
    bool invert;
    std::size_t delay;
  };
  // The last column is delay_ms at 48 samples per millisecond: 2.5 * 48 = 120 and 20 * 48 = 960.
  for (auto c : {Case{2.5, -6, false, 120}, Case{0, 0, true, 0}, Case{20, 3, true, 960}}) {
    auto s = quiet();
    s.delay_ms = c.delay_ms, s.gain_db = c.gain_db, s.invert = c.invert;
    auto in = record(s, room_run::noise, 9600);
    ASSERT_EQ(in.size(), 2u);
    // Decibels to an amplitude factor, negative when inverted: -6 dB gives about 0.501, and an
    // inverted 3 dB about -1.413.
    const float g = float(std::pow(10.0, c.gain_db / 20) * (c.invert ? -1 : 1));
    // Index 0 is the wire's first sounding frame, so the microphone must be exactly silent until
    // the delay has passed. With a delay of 0 this loop does nothing.
    for (std::size_t i = 0; i < c.delay; ++i) ASSERT_EQ(in[0][i], 0.0f) << "sound before its delay at " << i;
    for (std::size_t i = c.delay; i < 9600; ++i)
      ASSERT_NEAR(in[0][i], g * in[1][i - c.delay], 1e-6) << "delay " << c.delay_ms << " at " << i;
  }
}

// A delay between two samples can't be checked by shifting indices, so it is read from the phase
// of a 1 kHz tone. The tone is a cosine because the aligned recording needs signal(0) to differ
// from 0.
TEST(Room, FractionalDelayShiftsThePhase) {
  auto s = quiet();
  s.delay_ms = 10.25 / 48;  // 10.25 samples
  auto in = record(
      s, [](std::int64_t n) { return float(0.5 * std::cos(2 * pi * 1000 * double(n) / 48000)); }, 9600);
  ASSERT_EQ(in.size(), 2u);
  // Skips the first 4800 frames, where the tone sets in, and measures 100 whole periods of 48
  // samples.
  auto [a_mic, p_mic] = tone(in[0], 1000, 4800, 4800);
  auto [a_ref, p_ref] = tone(in[1], 1000, 4800, 4800);
  EXPECT_NEAR(a_mic / a_ref, 1.0, 1e-3);
  // Each phase comes from atan2 and may wrap, so the difference is brought back into -pi to pi.
  // Expected is 2 * pi * 10.25 / 48, about 1.342 rad; the tolerance of 0.002 rad is about 0.015
  // samples.
  double lag = std::remainder(p_ref - p_mic, 2 * pi);
  EXPECT_NEAR(lag, 2 * pi * 1000 * 10.25 / 48000, 2e-3);
}

TEST(Room, FilterHasItsDesignedResponse) {
  struct Case {
    audio::virt::Filter filter;
    double freq;
    double db;
    double tolerance;
  };
  // The peak filters are measured at their centre, where the gain is the set one, and once three
  // octaves above it, where it is back near 0 dB. A second-order low or high pass with Q =
  // sqrt(0.5) is 3.01 dB down at its corner. The last case lies three octaves above the corner, at
  // roughly 12 dB an octave, hence the wide tolerance.
  const Case cases[] = {
      {{FilterKind::Peak, 1000, 6, 1}, 1000, 6.0, 0.02},
      {{FilterKind::Peak, 1000, -9, 2}, 1000, -9.0, 0.02},
      {{FilterKind::Peak, 1000, 6, 4}, 8000, 0.0, 0.1},
      {{FilterKind::LowPass, 2000, 0, std::sqrt(0.5)}, 2000, -3.01, 0.02},
      {{FilterKind::HighPass, 200, 0, std::sqrt(0.5)}, 200, -3.01, 0.02},
      {{FilterKind::LowPass, 1000, 0, std::sqrt(0.5)}, 8000, -40.0, 6.0},
  };
  for (const auto& c : cases) {
    auto s = quiet();
    s.filter = c.filter;
    auto in = record(
        s, [&](std::int64_t n) { return float(0.25 * std::cos(2 * pi * c.freq * double(n) / 48000)); },
        24000);
    ASSERT_EQ(in.size(), 2u);
    // The wire is the reference, so the level played cancels out. The first 12000 frames let the
    // filter settle; the 12000 after them hold whole periods of each tested frequency, for example
    // 50 at 200 Hz.
    double db =
        20 * std::log10(tone(in[0], c.freq, 12000, 12000).first / tone(in[1], c.freq, 12000, 12000).first);
    EXPECT_NEAR(db, c.db, c.tolerance) << "at " << c.freq << " Hz";
  }
}

TEST(Room, ReflectionArrivesLaterAndWeaker) {
  auto s = quiet();
  s.delay_ms = 1;                             // 48 samples
  s.reflection_ms = 5, s.reflection_db = -6;  // 240 samples later
  auto in = record(
      s, [](std::int64_t n) { return n % 4800 == 0 ? 0.8f : 0.0f; }, 9600);
  ASSERT_EQ(in.size(), 2u);
  for (std::size_t i = 0; i < 9600; ++i) {
    // Each pulse gives the direct sound at 48 and one reflection at 48 + 240 = 288, with 0.8 *
    // 0.501 = 0.401. Pulses are 4800 frames apart, so their echoes never overlap, and a further
    // echo would show up where 0 is wanted.
    float want = i % 4800 == 48 ? 0.8f : (i % 4800 == 288 ? float(0.8 * std::pow(10.0, -6.0 / 20)) : 0.0f);
    ASSERT_NEAR(in[0][i], want, 1e-6) << i;
  }
}

TEST(Room, NoiseIsAtItsLevelAndUncorrelated) {
  auto s = quiet();
  s.in_channels = 3;  // microphones on 0 and 2, the wire on 1
  s.noise_db = -40;
  // Recorded unaligned: the signal is all zeros, so the wire would never show the non-zero frame
  // that alignment searches for.
  auto in = record(
      s, [](std::int64_t) { return 0.0f; }, 48000, false);
  ASSERT_EQ(in.size(), 3u);
  // -40 dB is an amplitude of 10^(-40/20) = 0.01; the tolerance is 5 % of it.
  EXPECT_NEAR(rms(in[0]), 0.01, 0.0005);
  EXPECT_NEAR(rms(in[2]), 0.01, 0.0005);
  EXPECT_EQ(rms(in[1]), 0.0) << "the wire carries no noise";
  // The mean product, divided below by both levels, is the correlation coefficient: 1 for the same
  // noise on both microphones. Independent white noise over 48000 frames strays from 0 by about
  // 1/sqrt(48000) = 0.0046, well inside 0.03.
  double cross = std::inner_product(in[0].begin(), in[0].end(), in[2].begin(), 0.0) / double(in[0].size());
  EXPECT_LT(std::fabs(cross) / (rms(in[0]) * rms(in[2])), 0.03);
}

// Counts the periods of a 1 kHz tone in a fixed number of input frames. At 5000 ppm, 96000 frames
// hold 2000 * 1.005 = 2010 periods instead of 2000, and the tolerance of 1.5 keeps the two apart.
TEST(Room, DriftStretchesTheInputClock) {
  for (double ppm : {0.0, 5000.0}) {
    auto s = quiet();
    s.drift_ppm = ppm;
    // Unaligned, because alignment also expects the wire's first sounding sample to equal
    // signal(0), which a stretched clock need not give. The 24000 frames beyond the 96000 counted
    // leave room for the silence before the sound arrives.
    auto in = record(
        s, [](std::int64_t n) { return float(0.5 * std::cos(2 * pi * 1000 * double(n) / 48000)); }, 120000,
        false);
    ASSERT_EQ(in.size(), 2u);
    auto& wire = in[1];
    std::size_t from = 0;
    while (from < wire.size() && wire[from] == 0) ++from;
    ASSERT_LE(from + 96000, wire.size());
    int rises = 0;
    // Counts upward zero crossings, one per period. Starting at from + 1 keeps the i - 1 access
    // inside the sounding part.
    for (std::size_t i = from + 1; i < from + 96000; ++i) rises += wire[i - 1] < 0 && wire[i] >= 0;
    EXPECT_NEAR(rises, 2000 * (1 + ppm * 1e-6), 1.5) << ppm << " ppm";
  }
}

TEST(Room, DropoutsSilenceEveryInput) {
  auto s = quiet();
  s.dropout_every_s = 0.25, s.dropout_ms = 10;  // 480 of every 12000 frames
  // A constant signal that is never 0, so once it has arrived a zero sample can only come from a
  // dropout.
  auto in = record(
      s, [](std::int64_t) { return 0.5f; }, 48000, false);
  ASSERT_EQ(in.size(), 2u);
  // The first dropout after the sound arrived sets the phase of the pattern.
  std::size_t z = 1;
  while (z < 24000 && !(in[1][z] == 0 && in[1][z - 1] != 0)) ++z;
  // Finding the edge in the first half leaves at least 24000 frames, two whole dropout periods, to
  // check.
  ASSERT_LT(z, 24000u);
  // Frames z to z + 479 must be zero, z + 480 to z + 11999 must not be, and z + 12000 starts the
  // next dropout. Both channels are held to the same z, so they must drop out together.
  for (std::size_t i = z; i < 48000; ++i)
    for (std::size_t c = 0; c < 2; ++c)
      ASSERT_EQ(in[c][i] == 0, (i - z) % 12000 < 480) << "frame " << i - z << " channel " << c;
}

TEST(Room, InputsClipAtTheSetLevel) {
  auto s = quiet();
  s.gain_db = 12, s.clip_db = -6;
  auto in = record(
      s, [](std::int64_t n) { return float(0.5 * std::cos(2 * pi * 500 * double(n) / 48000)); }, 9600);
  ASSERT_EQ(in.size(), 2u);
  // About 0.5012, just above the wire's peak of 0.5, while the microphone would reach 0.5 * 3.98 =
  // 1.99 without the limit.
  const float clip = float(std::pow(10.0, -6.0 / 20));
  auto [lo, hi] = std::minmax_element(in[0].begin(), in[0].end());
  EXPECT_EQ(*hi, clip);
  EXPECT_EQ(*lo, -clip);
  // Exact comparison works because a clipped sample is the limit itself. The sine exceeds a
  // quarter of its peak about 84 % of the time, well over the half asked for.
  auto flat = std::count_if(in[0].begin(), in[0].end(), [&](float v) { return std::fabs(v) == clip; });
  EXPECT_GT(flat, 9600 / 2) << "a sine 4 times over the clip level is flat most of the time";
  EXPECT_LT(*std::max_element(in[1].begin(), in[1].end()), clip) << "the wire stays below the clip level";
}

TEST(Room, SecondMicrophoneHearsTheSameRoom) {
  auto s = quiet();
  s.gain_db = -6;
  // Unaligned, because this device has a single input channel and so no wire at index 1 to align
  // on.
  auto in = record(
      s, [](std::int64_t n) { return float(0.5 * std::cos(2 * pi * 1000 * double(n) / 48000)); }, 48000,
      false, "mic");
  ASSERT_EQ(in.size(), 1u);
  // Half a second of the sine at half its level, after the latency.
  EXPECT_NEAR(tone(in[0], 1000, 24000, 24000).first, 0.25, 0.01);
}

TEST(Room, AnOutputHeldBackPastTheInputsPatienceLeavesBlocksUnplayed) {
  audio::virt::VirtualHost host(quiet());
  auto room = room_run::device(host, "room");
  ASSERT_TRUE(room);
  const auto& s = host.settings();
  // These counters and the host are declared before the streams, so they outlive the callbacks
  // that use them. They are atomic because the callbacks run while the test thread waits.
  std::atomic<int> calls{0};
  std::atomic<std::size_t> heard{0};
  auto out = room->build_output(
      {s.out_channels, 48000, audio::SampleFormat::F32, 0},
      [&](std::byte* data, std::size_t samples) {
        std::fill_n(reinterpret_cast<float*>(data), samples, 0.5f);
        // A thread starved for a second, far past the quarter second an input waits.
        if (++calls == 5) std::this_thread::sleep_for(std::chrono::seconds(1));
      },
      nullptr);
  auto in = room->build_input({2, 48000, audio::SampleFormat::F32, 0},
                              [&](const std::byte*, std::size_t samples) { heard += samples; }, nullptr);
  ASSERT_TRUE(out && in);
  // The input starts first, so it is already running when the output's fifth callback stalls.
  ASSERT_TRUE((*in)->start());
  ASSERT_TRUE((*out)->start());
  EXPECT_TRUE(test_support::eventually([&] { return host.unplayed_blocks() > 0; }, std::chrono::seconds(20)))
      << heard << " samples heard";
}
