// The real-time path never allocates: every allocation made on the virtual host's
// stream threads, aligned ones included, is counted while a capture and a generator
// with a tap run, take new parameters and meet an xrun.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "audio/thread.hpp"
#include "src/engine/capture/open.hpp"
#include "src/engine/generator/open.hpp"
#include "tests/support/allocations.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/virtual_host.hpp"

// The virtual host names its stream threads "kv-virtual-in" and "kv-virtual-out".
constexpr const char* stream_threads = "kv-virtual-";

TEST(RealTime, CallbacksNeverAllocate) {
  namespace gen = engine::generator;
  using audio::ErrorKind;
  test_support::ThreadAllocations stream_thread_allocations(stream_threads);
  // The counter sees aligned allocations too.
  std::thread([] {
    audio::name_thread("kv-virtual-in");
    struct alignas(64) Line {
      char bytes[64];
    };
    static Line* volatile line;  // volatile: the pair is not optimised away
    line = new Line;
    delete line;
  }).join();
  ASSERT_EQ(stream_thread_allocations.count(), 1u);

  for (auto f : {audio::SampleFormat::F32, audio::SampleFormat::I24, audio::SampleFormat::U8}) {
    SCOPED_TRACE(audio::format_name(f));
    auto s = test_host::quiet();
    s.formats = {f};
    s.block = 333;
    s.noise_db = -60;
    s.filter = {audio::virt::FilterKind::Peak, 1000, 6, 1};
    s.reflection_ms = 3;
    s.drift_ppm = 50;
    s.dropout_every_s = 0.1, s.dropout_ms = 2;
    auto host = test_host::install(s);
    auto params = std::make_shared<gen::SharedParams>();
    params->params = {1000, 0.5f, -10, gen::Signal::Sweep};
    auto tap = std::make_shared<gen::Tap>();
    auto out = gen::open("Virtual", "Virtual:room", {0, 1}, 48000, params, tap);
    ASSERT_TRUE(out) << out.error();
    auto in = engine::capture::open("Virtual", "Virtual:room", 0, 1, 48000);
    ASSERT_TRUE(in) << in.error();

    stream_thread_allocations.restart();
    std::size_t heard = 0;
    bool injected = false, handed_over = false;
    std::vector<ErrorKind> in_errors, out_errors;
    // A consumer that takes as the analyzer does: fresh lists with 11 s of room. On the
    // way, an xrun on both streams and a parameter hand-over.
    auto pass = [&] {
      const std::size_t room = 48000 * engine::capture::reserved_seconds;
      std::vector<float> mic, ref, tapped;
      mic.reserve(room), ref.reserve(room), tapped.reserve(room);
      {
        std::lock_guard lock(in->shared->lock);
        std::swap(mic, in->shared->mic);
        std::swap(ref, in->shared->reference);
      }
      {
        std::lock_guard lock(tap->lock);
        std::swap(tapped, tap->samples);
      }
      heard += mic.size();
      for (const auto& e : in->shared->errors.take()) in_errors.push_back(e.kind);
      for (const auto& e : out->errors->take()) out_errors.push_back(e.kind);
      if (!injected && heard > 4800) {
        host->inject("room", ErrorKind::Xrun);
        injected = true;
      }
      if (!handed_over && heard > 24000) {
        std::lock_guard lock(params->lock);
        params->params = {440, 0.5f, -20, gen::Signal::Pink};
        handed_over = true;
      }
      return heard > 48000 && !in_errors.empty() && !out_errors.empty();
    };
    EXPECT_TRUE(test_support::eventually(pass));
    const std::size_t counted = stream_thread_allocations.count();
    in->keep.stream.reset();
    out->stream.reset();
    EXPECT_EQ(in_errors, std::vector{ErrorKind::Xrun});
    EXPECT_EQ(out_errors, std::vector{ErrorKind::Xrun});
    EXPECT_FALSE(in->shared->lost.load() || out->lost->load()) << "an xrun is passing trouble";
    EXPECT_EQ(counted, 0u);
  }
}
