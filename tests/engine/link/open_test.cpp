// Opening a link input against the fake clock end: the texts and lost flags of each
// failure, the peer's in-use mark, and a running input.
#include "src/engine/link/open.hpp"

#include <gtest/gtest.h>

#include "src/engine/link/peers.hpp"
#include "tests/engine/link/session.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/fake_clock_end.hpp"

namespace {

using test_support::ClockEndScript;
using test_support::eventually;
using test_support::FakeClockEnd;

bool in_use(const std::string& key) {
  // The binding holds the table's lock until the return, and at() throws for a key that is not
  // listed.
  auto [lock, table] = engine::link::peers();
  return table.at(key).in_use->load();
}

auto params() {
  auto p = std::make_shared<engine::generator::SharedParams>();
  p->params = {1000, 1, -10, engine::generator::Signal::Pink};
  return p;
}

TEST(LinkOpen, ADeviceNotHeardIsLost) {
  // The default stop token can never be triggered, so only the missing peer can end this call.
  auto o = engine::link::open("00112233445566778899aabbccddeeff", 0, false, 1, {}, params(), {});
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().text, "the Brisel link is not on the network");
  EXPECT_TRUE(o.error().lost);
}

TEST(LinkOpen, ChannelsTheDeviceDoesNotHave) {
  ClockEndScript script;
  FakeClockEnd end(script);
  const auto key = link_test::list(end, script, 2);
  struct Case {
    std::uint64_t mic;
    bool reference;
    std::uint64_t ref;
    std::vector<std::uint64_t> outs;
    const char* text;
  };
  // Channels are counted from 0 in the arguments and from 1 in the texts. "reference 0" stands for
  // no reference channel from the link, whatever index was passed along.
  const Case cases[] = {
      {2, false, 1, {}, "the link sends 2 channels back: mic 3 / reference 0 not available"},
      {0, true, 2, {}, "the link sends 2 channels back: mic 1 / reference 3 not available"},
      {0, false, 1, {0, 2}, "the link takes 2 channels, 3 not available"},
  };
  for (const auto& c : cases) {
    auto o = engine::link::open(key, c.mic, c.reference, c.ref, c.outs, params(), {});
    ASSERT_FALSE(o);
    EXPECT_EQ(o.error().text, c.text);
    EXPECT_FALSE(o.error().lost);
    EXPECT_FALSE(in_use(key));
  }
  // The listed channel counts are checked before any claim goes out.
  EXPECT_EQ(end.stats().claims, 0u);
}

TEST(LinkOpen, RefusalsAreRetriedOnlyForCodeOne) {
  for (std::uint8_t code : {1, 2}) {
    ClockEndScript script;
    script.refuse = code;
    FakeClockEnd end(script);
    auto o = engine::link::open(link_test::list(end, script, 2), 0, false, 1, {}, params(), {});
    ASSERT_FALSE(o);
    EXPECT_EQ(o.error().text, "refused (" + std::to_string(code) + ")");
    // The lost flag marks a failure worth another attempt: code 1 sets it, code 2 is final.
    EXPECT_EQ(o.error().lost, code == 1);
  }
}

TEST(LinkOpen, AStopDuringTheClaimEndsIt) {
  ClockEndScript script;
  script.ignore_claims = true;
  FakeClockEnd end(script);
  const auto key = link_test::list(end, script, 2);
  std::stop_source stop;
  // open() blocks this thread, so another one has to stop it, and only after a claim has arrived,
  // so that the stop falls within the claim. Declared after `end` and `stop`, the thread is joined
  // before either is destroyed.
  std::jthread stopper([&] {
    eventually([&] { return end.stats().claims > 0; });
    stop.request_stop();
  });
  auto o = engine::link::open(key, 0, false, 1, {}, params(), stop.get_token());
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().text, "stopped");
  EXPECT_FALSE(in_use(key));
}

TEST(LinkOpen, ChannelsThatChangedAtTheGrantLeaveTheSession) {
  ClockEndScript script;  // grants 2 channels back
  FakeClockEnd end(script);
  // Mic index 3 fits the 4 channels listed and passes the first check, but not the 2 granted. The
  // session exists by then and has to be released, as the count below shows.
  auto o = engine::link::open(link_test::list(end, script, 4), 3, false, 1, {}, params(), {});
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().text,
            "the link sends 2 channels back: mic 4 / reference 0 not available (its channels changed, start "
            "again)");
  EXPECT_FALSE(o.error().lost);
  EXPECT_TRUE(eventually([&] { return end.stats().releases == 1; }));
}

TEST(LinkOpen, ARunningInputHoldsThePeerUntilDropped) {
  ClockEndScript script;
  script.loop_delay = 100;
  FakeClockEnd end(script);
  const auto key = link_test::list(end, script, 2);
  auto o = engine::link::open(key, 0, true, 1, {1, 5}, params(), {});
  // The failed attempt must not leave the peer marked in use, or the next open on the same key
  // could not succeed.
  ASSERT_FALSE(o) << "channel 6 of 2";
  o = engine::link::open(key, 0, true, 1, {1}, params(), {});
  ASSERT_TRUE(o) << o.error().text;
  EXPECT_EQ(o->rate, 48000u);
  EXPECT_EQ(o->takes, 2);
  // Output channel 1 is bit 1 of the mask.
  EXPECT_EQ(o->outs->load(), 0b10u);
  EXPECT_TRUE(in_use(key));
  EXPECT_TRUE(eventually([&] {
    // The record is being filled by the running session meanwhile, so its size is read under the
    // lock.
    std::lock_guard lock(o->shared->lock);
    return o->shared->mic.size() > 4800;
  }));
  // Dropping `keep` ends the session. The in-use mark is cleared by the time the assignment
  // returns, while the release still has to reach the peer and is waited for.
  o->keep = {};
  EXPECT_FALSE(in_use(key));
  EXPECT_FALSE(o->shared->lost.load());
  EXPECT_TRUE(eventually([&] { return end.stats().releases == 1; }));
}

}  // namespace
