// Every sample format end to end: the generator plays through the virtual room into
// the capture, and the reference tap lines up with what the input hears.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>

#include "audio/sample.hpp"
#include "src/engine/capture/open.hpp"
#include "src/engine/generator/open.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/slowdown.hpp"
#include "tests/support/virtual_host.hpp"

using audio::SampleFormat;
namespace gen = engine::generator;

namespace {

// What a sample becomes after being written and read in format f.
float through(SampleFormat f, float s) {
  std::byte b[8]{};
  float out = 0;
  audio::sample::dispatch(f, [&]<SampleFormat F>() {
    audio::sample::write<F>(b, s);
    out = audio::sample::read<F>(b);
  });
  return out;
}

audio::DevicePtr device(const std::string& uid) {
  const auto devices = audio::host()->devices();
  for (auto& d : *devices)
    if (d->uid() == uid) return d;
  return nullptr;
}

// Reference samples the record holds.
std::size_t held(engine::capture::Shared& sh) {
  std::lock_guard lock(sh.lock);
  return sh.reference.size();
}

// The consumer's take: exchange the lists for fresh ones with the same room.
void take(engine::capture::Shared& sh, std::vector<float>& mic, std::vector<float>& ref, std::size_t room) {
  std::vector<float> m, r;
  m.reserve(room), r.reserve(room);
  {
    std::lock_guard lock(sh.lock);
    std::swap(m, sh.mic), std::swap(r, sh.reference);
  }
  mic.insert(mic.end(), m.begin(), m.end());
  ref.insert(ref.end(), r.begin(), r.end());
}

}  // namespace

TEST(Formats, EveryFormatEndToEndWithTheTapSampleExact) {
  const std::uint32_t blocks[] = {441, 127, 1000, 7};
  std::size_t turn = 0;
  for (auto f : audio::pcm_formats) {
    const auto block = blocks[turn++ % std::size(blocks)];
    SCOPED_TRACE(std::string(audio::format_name(f)) + " in blocks of " + std::to_string(block));
    auto s = test_host::quiet();
    s.speed =
        test_support::paced(2);  // the tap and the capture keep 1 s and 10 s: room for a slow test thread
    s.formats = {f};
    s.block = block;
    s.delay_ms = 0.625;  // 30 samples
    s.gain_db = -6;

    // A run in which the callbacks lost nothing: a busy lock on a loaded machine costs a
    // buffer by design, and an output thread starved for longer than the room waits for it
    // leaves silence on the wire; either would hide what this test looks at, so such a run
    // is done again.
    std::vector<float> mic, ref, tapped;
    for (int attempt = 0; attempt < 3; ++attempt) {
      auto host = test_host::install(s);
      auto params = std::make_shared<gen::SharedParams>();
      params->params = {1000, 1, -3, gen::Signal::Pink};
      auto tap = std::make_shared<gen::Tap>();
      auto out = gen::open("Virtual", "Virtual:room", {0}, 48000, params, tap);
      ASSERT_TRUE(out) << out.error();
      auto in = engine::capture::open("Virtual", "Virtual:room", 0, 1, 48000);
      ASSERT_TRUE(in) << in.error();
      ASSERT_EQ(in->rate, 48000u);
      // Two thirds of a second of device time, counted by a stream of its own on the
      // microphone, so that nobody takes the capture's lock while it runs: every take
      // could cost a buffer.
      std::atomic<std::size_t> ticks{0};
      auto clock = device("mic")->build_input(
          {1, 48000, f, 0}, [&](const std::byte*, std::size_t n) { ticks += n; }, nullptr);
      ASSERT_TRUE(clock && (*clock)->start());
      // The capture's own thread may trail the device clock on a loaded machine.
      ASSERT_TRUE(test_support::eventually([&] { return ticks >= 32000 && held(*in->shared) >= 32000; },
                                           std::chrono::seconds(30)))
          << "the device clock did not run";
      in->keep.stream.reset();
      out->stream.reset();
      mic.clear(), ref.clear(), tapped.clear();
      take(*in->shared, mic, ref, 48000 * engine::capture::reserved_seconds);
      tapped = tap->samples;
      if (*out->tap_dropped == 0 && in->shared->dropped == 0 && host->unplayed_blocks() == 0) break;
      mic.clear();
    }
    ASSERT_FALSE(mic.empty()) << "three runs lost samples";
    ASSERT_GE(ref.size(), 30000u);

    // Where a stretch heard on the wire is in the tap fixes the offset between them:
    // the input may have opened after the output began, and may lag behind it.
    std::vector<float> played(tapped.size());
    for (std::size_t i = 0; i < tapped.size(); ++i) played[i] = through(f, tapped[i]);
    const std::size_t r = ref.size() / 2;
    std::size_t at = 0;
    auto matches = [&](std::size_t o) {
      for (std::size_t i = 0; i < 256; ++i)
        if (played[o + i] != ref[r + i]) return false;
      return true;
    };
    while (at + 256 < played.size() && !matches(at)) ++at;
    ASSERT_LT(at + 256, played.size()) << "the wire carries something the tap never held";
    const auto offset = std::ptrdiff_t(r) - std::ptrdiff_t(at);  // ref index of tap sample 0
    const double g = std::pow(10.0, -6.0 / 20);
    std::size_t compared = 0;
    for (std::size_t i = 0; i < played.size(); ++i) {
      const auto j = std::ptrdiff_t(i) + offset;
      if (j < 0 || j >= std::ptrdiff_t(ref.size())) continue;
      ASSERT_EQ(ref[j], played[i]) << "wire sample " << i;
      if (i >= 30) { ASSERT_EQ(mic[j], through(f, float(g * played[i - 30]))) << "microphone sample " << i; }
      ++compared;
    }
    EXPECT_GT(compared, 15000u);
  }
}
