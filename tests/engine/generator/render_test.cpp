// The render callback: channels, conversion, parameter hand-over and the reference tap.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <thread>

#include "audio/sample.hpp"
#include "src/engine/capture/shared.hpp"
#include "src/engine/generator/render.hpp"

using audio::SampleFormat;
using namespace engine::generator;

namespace {

// Runs the render callback by hand, without a device. The callback owns its state, but the
// parameters, the tap and the drop counter are shared pointers, so a test can change or read them
// between calls.
struct Rig {
  std::shared_ptr<SharedParams> params = std::make_shared<SharedParams>();
  std::shared_ptr<Tap> tap;
  std::shared_ptr<std::atomic<std::uint64_t>> dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
  audio::OutputCallback cb;
  std::size_t channels;

  // The mask has one entry per channel, and a non-zero entry plays. Its size is stored before the
  // mask is moved into the state. Generator and shared parameters start from the same values, so
  // the first call sees no change.
  Rig(SampleFormat f, std::vector<std::uint8_t> mask, GenParams p, bool with_tap = false,
      std::uint32_t rate = 48000)
      : channels(mask.size()) {
    params->params = p;
    RenderState s;
    s.channel_mask = std::move(mask);
    s.generator = Generator::start(float(rate), p);
    s.params = params;
    s.tap_dropped = dropped;
    s.channels = channels;
    // Counted in samples, and the tap takes one per frame however many channels there are. At 8000
    // Hz this is 80000, the ten seconds the last test expects.
    s.tap_cap = std::size_t(rate) * engine::capture::backlog_seconds;
    if (with_tap) {
      tap = std::make_shared<Tap>();
      tap->samples.reserve(std::size_t(rate) * engine::capture::reserved_seconds);
      // Room for one second of samples that wait while the tap's lock is busy.
      s.pending.reserve(rate);
    }
    s.tap = tap;
    cb = *render_callback(f, std::move(s));
  }

  // Renders `frames` frames as F32 and gives channel c.
  std::vector<float> floats(std::size_t frames, std::size_t c = 0) {
    // Samples are interleaved and the callback is given their number, not the number of frames.
    // The buffer holds floats, so the rig must have been made for F32.
    std::vector<float> buf(frames * channels);
    cb(reinterpret_cast<std::byte*>(buf.data()), buf.size());
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) out[i] = buf[i * channels + c];
    return out;
  }
  // Changes the parameters under the lock, as another thread would have to; the callback takes
  // them over on its next call.
  void set(GenParams p) {
    std::lock_guard lock(params->lock);
    params->params = p;
  }
};

}  // namespace

// Every format against the per-sample conversion, with a sine loud enough to be limited.
TEST(Render, PlaysOnTheMaskedChannelsInTheStreamFormat) {
  // One and two channels take a path of their own.
  const std::vector<std::uint8_t> masks[] = {{0, 1, 1}, {0, 1}, {1, 0}, {1}, {0}};
  // 3 dB is an amplitude of about 1.41, beyond full scale.
  const GenParams loud{1000, 4, 3, Signal::Sine};
  for (const auto format : audio::pcm_formats) {
    // Turns the format known at run time into a template argument, which sample_bytes and write
    // need.
    audio::sample::dispatch(format, [&]<SampleFormat F>() {
      constexpr std::size_t bytes = audio::sample_bytes(F);
      for (const auto& mask : masks) {
        const std::size_t channels = mask.size();
        Rig rig(F, mask, loud);
        // Whole frames only: the tail stays. 300 frames cross a chunk of the callback.
        std::vector<std::byte> buf(bytes * (channels * 300 + channels - 1), std::byte{7});
        // Three channels make 902 samples here: 300 whole frames and two left over, which must
        // keep their filler of 7.
        rig.cb(buf.data(), buf.size() / bytes);
        // Started with the same values it yields the same sequence. It advances once per frame,
        // not once per channel.
        auto reference = Generator::start(48000, loud);
        for (std::size_t f = 0; f < 300; ++f) {
          // Silence goes through the same conversion as the sine, since the zero level of an
          // unsigned format is not made of zero bytes.
          std::array<std::byte, 8> played{}, silent{};
          audio::sample::write<F>(played.data(), reference.next());
          audio::sample::write<F>(silent.data(), 0.0f);
          for (std::size_t c = 0; c < channels; ++c)
            ASSERT_EQ(std::memcmp(buf.data() + (channels * f + c) * bytes,
                                  mask[c] ? played.data() : silent.data(), bytes),
                      0)
                << audio::format_name(F) << ", " << channels << " channels, frame " << f << ", channel " << c;
        }
        // With a single channel there are no leftover samples, and this range is empty.
        EXPECT_TRUE(std::all_of(buf.end() - std::ptrdiff_t(bytes * (channels - 1)), buf.end(),
                                [](std::byte b) { return b == std::byte{7}; }))
            << audio::format_name(F);
      }
    });
  }
}

TEST(Render, LoudSineIsLimitedByIntegerFormats) {
  // 6 dB is an amplitude of nearly 2. The 480 samples hold ten full cycles, so both ends of the
  // integer range must be reached and not wrapped around.
  Rig rig(SampleFormat::I16, {1}, {1000, 4, 6, Signal::Sine});
  std::vector<std::int16_t> buf(480);
  rig.cb(reinterpret_cast<std::byte*>(buf.data()), buf.size());
  EXPECT_EQ(*std::max_element(buf.begin(), buf.end()), 32767);
  EXPECT_EQ(*std::min_element(buf.begin(), buf.end()), -32768);
  Rig f32(SampleFormat::F32, {1}, {1000, 4, 6, Signal::Sine});
  auto x = f32.floats(480);
  EXPECT_NEAR(*std::max_element(x.begin(), x.end()), 2.0f, 0.01f) << "floats are not limited";
}

TEST(Render, ParameterChangesKeepTheSineContinuous) {
  Rig rig(SampleFormat::F32, {1}, {1000, 4, 0, Signal::Sine});
  rig.floats(100);  // 100 steps of 1000 Hz: the phase is at 1/12 of a cycle
  rig.set({1500, 4, -6, Signal::Sine});
  auto after = rig.floats(2);
  // The phase goes on from there: one step of 1500 Hz further, at the new level.
  const double g = std::pow(10.0, -6.0 / 20);
  // The phase moves on before a sample is given out: 1/12 + 1/32 of a cycle, about 0.1146, at a
  // gain of 0.501 makes roughly 0.330.
  EXPECT_NEAR(after[0], g * std::sin(2 * std::numbers::pi * (1.0 / 12 + 1500 / 48000.0)), 1e-5);
  EXPECT_NEAR(after[1], g * std::sin(2 * std::numbers::pi * (1.0 / 12 + 3000 / 48000.0)), 1e-5);
}

TEST(Render, NewSignalRestartsItsPeriod) {
  Rig rig(SampleFormat::F32, {1}, {1000, 2, 0, Signal::Sweep});
  rig.floats(10000);
  rig.set({1000, 2, 0, Signal::Chirp});
  auto chirp = rig.floats(24000);
  // Equal to a fresh chirp sample for sample, so nothing of the position within the sweep may
  // carry over.
  EXPECT_EQ(chirp, (Rig(SampleFormat::F32, {1}, {1000, 2, 0, Signal::Chirp}).floats(24000)));
}

// Only the sweep and chirp period restarts with a new signal: the noise generator and
// its filter go on where they stopped, so pink noise never repeats its opening.
TEST(Render, NoiseCarriesAcrossSignalChanges) {
  Rig rig(SampleFormat::F32, {1}, {1000, 2, 0, Signal::Pink});
  rig.floats(480);
  rig.set({1000, 2, 0, Signal::Sine});
  rig.floats(480);
  rig.set({1000, 2, 0, Signal::Pink});
  auto resumed = rig.floats(480);
  auto continuous = Rig(SampleFormat::F32, {1}, {1000, 2, 0, Signal::Pink}).floats(960);
  // The 480 sine samples in between must not use up any noise: the resumed part equals samples 480
  // to 959 of an uninterrupted run.
  EXPECT_EQ(resumed, std::vector<float>(continuous.begin() + 480, continuous.end()));
}

TEST(Render, BusyParameterLockDelaysTheHandOver) {
  Rig rig(SampleFormat::F32, {1}, {1000, 4, 0, Signal::Sine});
  std::unique_lock held(rig.params->lock);
  // Written directly, since set() would wait forever for the lock this thread already holds.
  rig.params->params = {1000, 4, 0, Signal::Off};
  std::vector<float> during;
  // Needs a second thread, because trying a mutex the same thread already holds is undefined. Had
  // the callback waited for the lock, the join would never return.
  std::thread render([&] { during = rig.floats(480); });
  render.join();  // never waited for the lock
  EXPECT_NE(*std::max_element(during.begin(), during.end()), 0.0f) << "played on with the old parameters";
  held.unlock();
  // With the lock free the change applies from the first sample of the next buffer.
  auto after = rig.floats(480);
  EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float v) { return v == 0; }));
}

TEST(Tap, HoldsExactlyWhatWasPlayed) {
  Rig rig(SampleFormat::F32, {0, 1}, {1000, 4, -3, Signal::Pink}, true);
  std::vector<float> played;
  // Uneven buffer sizes show that the tap joins buffers without gaps or repeats. Only the second
  // channel plays, yet the tap holds one sample per frame, 1472 in all.
  for (std::size_t n : {441u, 7u, 1024u}) {
    auto x = rig.floats(n, 1);
    played.insert(played.end(), x.begin(), x.end());
  }
  EXPECT_EQ(rig.tap->samples, played);
  EXPECT_EQ(*rig.dropped, 0u);
}

TEST(Tap, BusyForASecondFillsPendingThenCountsEachSample) {
  Rig rig(SampleFormat::F32, {1}, {1000, 4, -3, Signal::Pink}, true);
  std::vector<float> played;
  {
    // Holding the lock keeps the callback out of the tap, so its samples pile up in pending.
    std::unique_lock held(rig.tap->lock);
    std::thread render([&] {
      for (int i = 0; i < 150; ++i) {  // 1.5 s in buffers of 480
        auto x = rig.floats(480);
        played.insert(played.end(), x.begin(), x.end());
      }
    });
    render.join();
    EXPECT_TRUE(rig.tap->samples.empty());
    // 150 buffers of 480 are 72000 samples. Pending takes the first 48000, and the other 24000 are
    // counted as dropped.
    EXPECT_EQ(*rig.dropped, 24000u) << "half a second found no room";
  }
  // This buffer finds no room either, which makes 24480. Only then does pending move to the tap,
  // so the tap gets the oldest 48000 samples and not the newest.
  rig.floats(480);  // pending is still full when this buffer is generated
  EXPECT_EQ(*rig.dropped, 24480u);
  ASSERT_EQ(rig.tap->samples.size(), 48000u);
  EXPECT_TRUE(std::equal(played.begin(), played.begin() + 48000, rig.tap->samples.begin()))
      << "the first second reached the tap in order";
}

TEST(Tap, StaysBetweenTenAndElevenSecondsWhenNobodyTakesIt) {
  // The low rate keeps the numbers small: ten seconds are 80000 samples.
  Rig rig(SampleFormat::F32, {1}, {1000, 4, -3, Signal::Sine}, true, 8000);
  const std::size_t cap = 80000, capacity = rig.tap->samples.capacity();
  std::uint64_t generated = 0;
  bool emptied = false;
  for (int i = 0; i < 1000; ++i) {  // 30 s in buffers of 240
    rig.floats(240);
    generated += 240;
    const auto size = rig.tap->samples.size();
    // The limit may be passed by part of a buffer: 333 buffers hold 79920 samples and one more
    // makes 80160, still below 80240.
    ASSERT_LE(size, cap + 240) << "never more than 10 s and one buffer";
    // A size of one buffer later than the first call shows that the tap was cleared and started
    // again.
    emptied |= size == 240 && generated > 240;
    // Cleared samples count as dropped, so both numbers always add up to what was generated. It
    // also means that nothing stays in pending while the lock is free.
    ASSERT_EQ(*rig.dropped + size, generated) << "every sample is in the tap or counted";
  }
  EXPECT_TRUE(emptied);
  // An unchanged capacity means the vector was not reallocated, so the callback did not have to
  // allocate for the tap.
  EXPECT_EQ(rig.tap->samples.capacity(), capacity) << "the tap never grew";
}
