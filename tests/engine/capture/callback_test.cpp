// The input data callback on hand-made buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "src/engine/capture/callback.hpp"
#include "tests/support/allocations.hpp"

using audio::SampleFormat;
using engine::capture::input_callback;
using engine::capture::InputState;
using engine::capture::Shared;
using engine::capture::take_peak;

namespace {

// Feeds hand-made buffers to a callback built by input_callback. The fixture keeps its own
// reference to the Shared, so a test can read the lists, peaks and counters after each feed.
struct Fixture {
  std::shared_ptr<Shared> shared;
  audio::InputCallback cb;

  Fixture(SampleFormat f, std::size_t channels, std::size_t mic, std::optional<std::size_t> ref,
          std::size_t cap = 1000) {
    // Room for a tenth more samples than the cap, multiplied before dividing so that whole numbers
    // keep the tenth: a cap of 100 gives 110. Without a reference channel its list gets no room.
    shared = std::make_shared<Shared>(cap * 11 / 10, ref ? cap * 11 / 10 : 0);
    // The result is dereferenced unchecked, so the fixture is only for formats that input_callback
    // accepts.
    cb = *input_callback(f, InputState{shared, channels, mic, ref, cap});
  }
  void feed(const std::vector<float>& samples) {
    // The count is in samples over all channels, neither frames nor bytes. The floats are passed
    // as they lie in memory, so f has to be F32 here.
    cb(reinterpret_cast<const std::byte*>(samples.data()), samples.size());
  }
};

}  // namespace

TEST(InputCallback, WholeFramesOnlyAndTheRightChannels) {
  Fixture fx(SampleFormat::F32, 2, 1, 0);
  fx.feed({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f});  // 3 frames and half of one
  // In frame k a channel's sample lies at k * 2 + channel, so microphone channel 1 takes indices
  // 1, 3 and 5. The 0.7 at index 6 starts a frame that never completes: it reaches neither list
  // and does not count as dropped.
  EXPECT_EQ(fx.shared->mic, (std::vector{0.2f, 0.4f, 0.6f}));
  EXPECT_EQ(fx.shared->reference, (std::vector{0.1f, 0.3f, 0.5f}));
  EXPECT_EQ(fx.shared->dropped, 0u);

  Fixture same(SampleFormat::F32, 3, 2, 2);
  same.feed({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
  EXPECT_EQ(same.shared->mic, (std::vector{0.3f, 0.6f}));
  EXPECT_EQ(same.shared->reference, same.shared->mic) << "microphone and reference may be one channel";
}

TEST(InputCallback, BusyLockDropsTheBufferWithoutWaiting) {
  Fixture fx(SampleFormat::F32, 2, 0, std::nullopt);
  // The feed runs on a thread of its own so that the callback meets a lock someone else holds, as
  // when a consumer is taking. A callback that waited would hang the join below instead of failing
  // an expectation.
  std::unique_lock held(fx.shared->lock);
  std::thread producer([&] { fx.feed({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f}); });
  producer.join();  // returns while the lock is still held
  // The loss is counted in frames: 7 samples on 2 channels make 3, not 7 and not one buffer.
  EXPECT_EQ(fx.shared->dropped, 3u);
  held.unlock();
  EXPECT_TRUE(fx.shared->mic.empty());
  EXPECT_TRUE(fx.shared->reference.empty());
}

TEST(InputCallback, BacklogOverTheCapStartsAgain) {
  Fixture fx(SampleFormat::F32, 1, 0, 0, 100);
  std::vector<float> block(30, 0.25f);
  // The backlog found on entry decides, not the size after appending. The fourth call finds 90
  // samples, which is within the cap, and appends its 30 in full.
  for (int i = 0; i < 4; ++i) fx.feed(block);  // 120 samples: over the cap of 100
  EXPECT_EQ(fx.shared->mic.size(), 120u);
  EXPECT_EQ(fx.shared->dropped, 0u);
  // This call finds 120, discards them and keeps only its own 30. The 120 are counted once,
  // although microphone and reference both lost them.
  fx.feed(block);
  EXPECT_EQ(fx.shared->dropped, 120u);
  EXPECT_EQ(fx.shared->mic.size(), 30u);
  EXPECT_EQ(fx.shared->reference.size(), 30u);
  EXPECT_GE(fx.shared->mic.capacity(), 110u) << "the room stays reserved";
}

TEST(InputCallback, PeaksIgnoreNonFiniteSamples) {
  Fixture fx(SampleFormat::F32, 2, 0, 1);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Frames are (nan, 0.5), (inf, -0.25) and (0.125, -inf). Each non-finite sample is stored as 0,
  // which keeps the two lists equally long and aligned.
  fx.feed({nan, 0.5f, inf, -0.25f, 0.125f, -inf});
  EXPECT_EQ(fx.shared->mic, (std::vector{0.0f, 0.0f, 0.125f}));
  EXPECT_EQ(fx.shared->reference, (std::vector{0.5f, -0.25f, 0.0f}));
  EXPECT_EQ(take_peak(fx.shared->mic_peak), 0.125f);
  EXPECT_EQ(take_peak(fx.shared->ref_peak), 0.5f);
  // Both peaks were taken just above, so they start from 0 again. The peak is a magnitude: -1.0
  // counts as 1.0, and the 0.5 of the next buffer must not replace it.
  fx.feed({-1.0f, 0.0f});
  fx.feed({0.5f, 0.0f});
  EXPECT_EQ(take_peak(fx.shared->mic_peak), 1.0f) << "a later, smaller buffer keeps the maximum";
  EXPECT_EQ(take_peak(fx.shared->mic_peak), 0.0f) << "taking clears it";
  EXPECT_EQ(take_peak(fx.shared->ref_peak), 0.0f) << "a silent reference leaves it at 0";
}

TEST(InputCallback, PeaksOfLongBuffersWhereverTheLoudestSampleLies) {
  // Long enough for the vector loops; the loudest sample, negative or positive, early, in
  // the middle or in the last few frames, once per case.
  const struct {
    // The position is a frame, not a sample index. An odd length such as 67 leaves a remainder for
    // a loop that takes an even number of frames at once, and frame 66 lies in it.
    std::size_t channels, frames, at;
    float value;
  } cases[] = {{1, 100, 0, -0.75f}, {1, 100, 37, 0.5f}, {1, 100, 99, -1.0f},
               {2, 67, 66, 0.25f},  {2, 67, 40, -0.5f}, {5, 33, 31, 0.625f}};
  for (const auto& c : cases) {
    const auto ref = c.channels > 1 ? std::optional<std::size_t>(0) : std::nullopt;
    Fixture fx(SampleFormat::F32, c.channels, c.channels - 1, ref, 10000);
    std::vector<float> buf(c.channels * c.frames);
    // The background stays within 0.01, far below the smallest planted value of 0.25, so the
    // planted sample alone decides the microphone's peak.
    for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = 0.01f * std::sin(float(i));
    // The microphone is the last channel: frame 40 of two channels is index 40 * 2 + 1 = 81. The
    // reference is channel 0, so its peak would show a loud sample read from the wrong channel.
    buf[c.at * c.channels + c.channels - 1] = c.value;
    fx.feed(buf);
    EXPECT_EQ(take_peak(fx.shared->mic_peak), std::fabs(c.value)) << c.channels << " channels, frame " << c.at;
    EXPECT_LE(take_peak(fx.shared->ref_peak), 0.01f) << c.channels << " channels";
  }
}

TEST(InputCallback, ConvertsTheDeviceFormat) {
  // U8 on two channels: 128 is silence, 0 full negative, 255 just below full positive.
  auto shared = std::make_shared<Shared>(16, 16);
  auto cb = *input_callback(SampleFormat::U8, InputState{shared, 2, 0, 1, 100});
  const std::uint8_t bytes[] = {128, 0, 255, 64, 0, 192};
  // The byte size serves as the sample count only because a U8 sample is one byte. The values
  // follow (x - 128) / 128, so 64 becomes -0.5.
  cb(reinterpret_cast<const std::byte*>(bytes), sizeof bytes);
  EXPECT_EQ(shared->mic, (std::vector{0.0f, 127.0f / 128, -1.0f}));
  EXPECT_EQ(shared->reference, (std::vector{-1.0f, -0.5f, 0.5f}));
  EXPECT_FALSE(input_callback(SampleFormat::DsdU32, InputState{shared, 2, 0, 1, 100}));
}

TEST(InputCallback, ErrorKindsThatMeanTheDeviceIsGone) {
  using K = audio::ErrorKind;
  // One row per error kind; lost says whether the error callback must raise the shared flag that
  // ends the capture.
  struct Case {
    K kind;
    const char* text;  // what the user reads when the error has no message of its own
    bool lost;
  };
  const Case cases[] = {
      {K::DeviceBusy,
       "The requested device is temporarily busy. Another application or stream may be using it.", true},
      {K::RouteChanged,
       "The audio route changed. The stream was automatically rerouted to a different device.", false},
      {K::DeviceNotAvailable, "The requested audio device is not available. It may have been disconnected.",
       true},
      {K::HostNotAvailable,
       "The requested audio host is not available. The subsystem or daemon may not be installed or running.",
       true},
      {K::InvalidInput, "Invalid input or argument.", true},
      {K::PermissionDenied, "Permission denied. Grant the required access and retry.", true},
      {K::RealtimeRefused,
       "Real-time scheduling was refused for the audio thread. Audio may be subject to increased latency or "
       "glitches "
       "under load.",
       false},
      {K::ResourceLimit, "An OS resource limit was reached. Freeing resources and retrying may succeed.",
       true},
      {K::StreamInvalidated, "The stream configuration is no longer valid and must be rebuilt.", true},
      {K::UnsupportedConfig, "The requested stream configuration is not supported by the device.", true},
      {K::UnsupportedOperation, "The requested operation is not supported.", true},
      {K::Xrun, "A buffer underrun or overrun occurred.", false},
      {K::BackendError, "The audio backend returned an unclassified error.", true},
      {K::Other, "An error occurred.", true},
  };
  // A kind added to the layer without a row here stops the test, so nobody can forget to decide
  // whether it means a lost device.
  ASSERT_EQ(std::size(cases), std::size(audio::all_error_kinds));
  // Each row gets a fresh Shared below, since a lost flag or a recorded error left by an earlier
  // row would blur the result.
  for (const auto& c : cases) {
    const audio::Error bare{c.kind, {}}, with_message{c.kind, "snd_pcm_open: No such device"};
    EXPECT_EQ(bare.text(), c.text);
    EXPECT_EQ(with_message.text(), with_message.message) << "a message of its own stands for the kind's text";
    EXPECT_EQ(audio::is_survivable(c.kind), !c.lost);
    auto shared = std::make_shared<Shared>(0, 0);
    engine::capture::input_error_callback(shared)(bare);
    EXPECT_EQ(shared->lost.load(), c.lost) << audio::kind_word(c.kind);
    EXPECT_EQ(shared->errors.take(), std::vector{bare}) << "recorded for the consumer to log";
  }
  // Kinds met between two passes of the consumer are taken together, once each.
  auto shared = std::make_shared<Shared>(0, 0);
  auto cb = engine::capture::input_error_callback(shared);
  // The two xruns merge into one entry, and the list does not follow arrival: Xrun came first yet
  // is taken last.
  for (auto k : {K::Xrun, K::DeviceBusy, K::Xrun}) cb({k, {}});
  EXPECT_EQ(shared->errors.take(), (std::vector<audio::Error>{{K::DeviceBusy, {}}, {K::Xrun, {}}}));
  EXPECT_TRUE(shared->errors.take().empty());

  // The layer's message comes along, its latest for each kind, cut at a character's start
  // when it is longer than the buffer, without an allocation in the callback.
  const std::string long_message =
      std::string(audio::StreamErrors::MESSAGE_BYTES - 1, 'x') + "\u00e9 and more";
  // The long message has MESSAGE_BYTES - 1 times x, then a character of two bytes in UTF-8. A cut
  // at MESSAGE_BYTES would split it, so the whole character has to go.
  const audio::Error errors[] = {
      {K::Xrun, "snd_pcm_readi: Broken pipe"},
      {K::Xrun, "snd_pcm_readi: Input/output error"},
      {K::DeviceNotAvailable, long_message},
  };
  {
    // The errors are built before counting starts and the expected list after it ends, because
    // their strings may allocate; only the callback's own work is counted.
    test_support::Allocations counted;
    for (const auto& e : errors) cb(e);
    EXPECT_EQ(counted.count(), 0u);
  }
  // Of the two xrun messages the later one stands.
  EXPECT_EQ(shared->errors.take(),
            (std::vector<audio::Error>{
                {K::DeviceNotAvailable, long_message.substr(0, audio::StreamErrors::MESSAGE_BYTES - 1)},
                {K::Xrun, "snd_pcm_readi: Input/output error"}}));
}
