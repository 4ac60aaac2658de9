// The real-time path never allocates: every allocation made on the virtual host's
// stream threads is counted while a capture and a generator with a tap run.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "src/engine/capture/open.hpp"
#include "src/engine/generator/open.hpp"
#include "tests/support/virtual_host.hpp"

namespace {

std::atomic<long> stream_thread_allocations{0};

// The virtual host names its stream threads "kv-virtual-in" and "kv-virtual-out".
void count_if_stream_thread() {
  char name[16] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 &&
      std::strncmp(name, "kv-virtual-", 11) == 0)
    stream_thread_allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// The replaced operators pair malloc with free; GCC cannot see that across them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  count_if_stream_thread();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

TEST(RealTime, CallbacksNeverAllocate) {
  namespace gen = engine::generator;
  for (auto f : {audio::SampleFormat::F32, audio::SampleFormat::I24, audio::SampleFormat::U8}) {
    auto s = test_host::quiet();
    s.formats = {f};
    s.block = 333;
    s.noise_db = -60;
    s.filter = {audio::virt::FilterKind::Peak, 1000, 6, 1};
    s.reflection_ms = 3;
    s.drift_ppm = 50;
    s.dropout_every_s = 0.1, s.dropout_ms = 2;
    test_host::install(s);
    auto params = std::make_shared<gen::SharedParams>();
    params->params = {1000, 0.5f, -10, gen::Signal::Sweep};
    auto tap = std::make_shared<gen::Tap>();
    auto out = gen::open("Virtual", "Virtual:room", {0, 1}, 48000, params, tap);
    ASSERT_TRUE(out) << out.error();
    auto in = engine::capture::open("Virtual", "Virtual:room", 0, 1, 48000);
    ASSERT_TRUE(in) << in.error();

    stream_thread_allocations = 0;
    // A consumer that takes as the analyzer does: fresh lists with 11 s of room.
    std::size_t heard = 0;
    for (int pass = 0; pass < 40; ++pass) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::vector<float> mic, ref, tapped;
      mic.reserve(48000 * 11), ref.reserve(48000 * 11), tapped.reserve(48000 * 11);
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
      if (pass == 20) {
        std::lock_guard lock(params->lock);
        params->params = {440, 0.5f, -20, gen::Signal::Pink};  // a hand-over on the way
      }
    }
    const long counted = stream_thread_allocations.load();
    in->keep.stream.reset();
    out->stream.reset();
    EXPECT_GT(heard, 48000u) << "the streams ran";
    EXPECT_EQ(counted, 0) << audio::format_name(f);
  }
}
