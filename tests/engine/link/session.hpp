#pragma once
// A link capture started against a fake clock end, as the link opening starts one.
#include <gtest/gtest.h>

#include <memory>

#include "brasklink/clock_end.hpp"
#include "src/engine/link/capture.hpp"
#include "src/engine/link/peers.hpp"
#include "tests/support/fake_clock_end.hpp"

namespace link_test {

struct Session {
  engine::link::LinkShared shared;
  std::unique_ptr<engine::link::Capture> capture;
};

inline Session start(const test_support::FakeClockEnd& end, const test_support::ClockEndScript& script,
                     engine::generator::GenParams params = {1000, 1, -10, engine::generator::Signal::Pink}) {
  Session s{{std::make_shared<engine::generator::SharedParams>(),
             std::make_shared<std::atomic<std::uint64_t>>(0b11),
             std::make_shared<engine::capture::Shared>(script.rate * 11, script.rate * 11),
             std::make_shared<std::atomic<bool>>(false)},
            nullptr};
  s.shared.params->params = params;
  auto claimed = brasklink::follower::claim(end.endpoint(), engine::link::HOLDER, script.inputs, script.rate,
                                            brasklink::clock_end::nonce(), *s.shared.stop);
  EXPECT_TRUE(claimed) << claimed.error();
  if (!claimed) return s;
  engine::link::LinkHooks hooks(
      {0, std::nullopt, claimed->from, script.inputs, script.rate, params, s.shared});
  auto started = engine::link::Capture::start(std::move(*claimed), std::move(hooks), s.shared.stop,
                                              std::make_shared<std::atomic<bool>>(true));
  EXPECT_TRUE(started) << started.error();
  if (started) s.capture = std::move(*started);
  return s;
}

// Lists `end` in the peer table as its beacon would, with `outputs` channels sent back; its key.
inline std::string list(const test_support::FakeClockEnd& end, const test_support::ClockEndScript& script,
                        std::uint8_t outputs) {
  brasklink::wire::Beacon b;
  b.id = script.id;
  b.rate = script.rate;
  b.port = end.endpoint().port;
  b.inputs = script.inputs;
  b.outputs = outputs;
  b.flags = 1;
  b.role = 2;
  auto [lock, table] = engine::link::peers();
  engine::link::fold(table, end.endpoint(), b, 0);
  return table.begin()->first;
}

// Takes what the capture record holds, as the analyzer does: fresh lists with 11 s of room.
struct Taken {
  std::vector<float> mic, reference;
  std::uint64_t gap = 0;
};
inline Taken take(engine::capture::Shared& record, std::uint32_t rate) {
  Taken t;
  t.mic.reserve(rate * 11);
  t.reference.reserve(rate * 11);
  {
    std::lock_guard lock(record.lock);
    std::swap(t.mic, record.mic);
    std::swap(t.reference, record.reference);
  }
  t.gap = record.gap.exchange(0);
  return t;
}

}  // namespace link_test
