// Every channel kind through its blocking face and its Asio face: a value wakes a waiting
// receiver, the sending end's going closes it, hooks fire once; then what only some kinds do
// (lag, many receivers, the newest value only, bounded room, a receiver that is gone).
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "channel/asio.hpp"
#include "channel/broadcast.hpp"
#include "channel/latest.hpp"
#include "channel/oneshot.hpp"
#include "channel/queue.hpp"
#include "tests/support/rethrow.hpp"

namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

// Each kind as one sender (dropped to close) and one receiver of ints.
struct QueueKind {
  using Tx = channel::Queue<int>::Sender;
  using Rx = channel::Queue<int>::Receiver;
  // The sender sits in an optional so that a test can end it with reset() while the receiver lives
  // on.
  static std::pair<std::optional<Tx>, Rx> make() {
    auto [tx, rx] = channel::queue<int>();
    return {std::move(tx), std::move(rx)};
  }
  static void send(Tx& tx, int v) { tx.send(v); }
  // Brings each kind's result to an optional int, so the typed tests can compare them all alike;
  // only the broadcast has something to unwrap.
  static std::optional<int> value(std::optional<int> got) { return got; }
};

// Inherits send and value, and hides only make. The typed tests never leave more than one value
// unread, so with room for two a send does not block.
struct BoundedQueueKind : QueueKind {
  static std::pair<std::optional<Tx>, Rx> make() {
    auto [tx, rx] = channel::queue<int>(2);
    return {std::move(tx), std::move(rx)};
  }
};

struct BroadcastKind {
  using Tx = channel::Broadcast<int>::Sender;
  using Rx = channel::Broadcast<int>::Receiver;
  static std::pair<std::optional<Tx>, Rx> make() {
    std::optional<Tx> tx(std::in_place, 8);
    // Subscribes before anything is sent, because a receiver sees only values sent after its
    // subscription.
    auto rx = tx->subscribe();
    return {std::move(tx), std::move(rx)};
  }
  static void send(Tx& tx, int v) { tx.send(v); }
  static std::optional<int> value(std::optional<channel::Broadcast<int>::Got> got) {
    if (!got) return std::nullopt;
    // Throws if the receiver got a Lagged instead of a value, so an unexpected lag fails the test.
    // With room for 8 and one value at a time, none should occur.
    return std::get<int>(*got);
  }
};

struct LatestKind {
  using Tx = channel::Latest<int>::Sender;
  using Rx = channel::Latest<int>::Receiver;
  static std::pair<std::optional<Tx>, Rx> make() {
    // The initial 0 counts as seen, so this receiver starts with nothing to take, like those of
    // the other kinds.
    auto [tx, rx] = channel::latest(0);
    return {std::move(tx), std::move(rx)};
  }
  static void send(Tx& tx, int v) { tx.send(v); }
  static std::optional<int> value(std::optional<int> got) { return got; }
};

struct OneShotKind {
  using Tx = channel::OneShot<int>::Sender;
  using Rx = channel::OneShot<int>::Receiver;
  static std::pair<std::optional<Tx>, Rx> make() {
    auto [tx, rx] = channel::oneshot<int>();
    return {std::move(tx), std::move(rx)};
  }
  static void send(Tx& tx, int v) { tx.send(v); }
  static std::optional<int> value(std::optional<int> got) { return got; }
  // Only the presence of this member is looked at, not its value: setting it to false would change
  // nothing.
  static constexpr bool ends_with_its_value = true;
};

// Every kind but the one-shot stays open after a value.
template <class K>
constexpr bool ends_with_its_value() {
  // The requires expression tests whether K has a member of that name, so a kind without it needs
  // no declaration of its own.
  if constexpr (requires { K::ends_with_its_value; }) return true;
  return false;
}

template <class K>
class EveryKind : public ::testing::Test {};
using Kinds = ::testing::Types<QueueKind, BoundedQueueKind, BroadcastKind, LatestKind, OneShotKind>;
// A kind added to Kinds runs through every TYPED_TEST below; it has to provide Tx, Rx, make, send
// and value.
TYPED_TEST_SUITE(EveryKind, Kinds);

// Looks at the empty channel in each way that does not wait for good, then blocks once for a value
// and once for the end.
TYPED_TEST(EveryKind, BlockingReceiverWakesForAValueThenForTheEnd) {
  using K = TypeParam;
  auto [tx, rx] = K::make();
  EXPECT_FALSE(rx.ready());
  EXPECT_EQ(K::value(rx.try_recv()), std::nullopt);
  EXPECT_EQ(K::value(rx.recv_until(std::chrono::steady_clock::now() + 10ms)), std::nullopt);

  // The pause gives recv() below time to block first. Should the thread run late or early, the
  // result is the same, only the wake is not exercised.
  std::jthread sender([&] {
    std::this_thread::sleep_for(20ms);
    K::send(*tx, 7);
  });
  EXPECT_EQ(K::value(rx.recv()), 7);
  sender.join();

  // After its value the one-shot is closed although its sender still exists; the other kinds are
  // open until the sender goes.
  EXPECT_EQ(rx.closed(), ends_with_its_value<K>());
  std::jthread closer([&] {
    std::this_thread::sleep_for(20ms);
    tx.reset();
  });
  EXPECT_EQ(K::value(rx.recv()), std::nullopt);  // a blocked receiver learns of the end at once
  EXPECT_TRUE(rx.closed());
}

// The end does not discard what was sent before it: the value is still ready, and the channel is
// found closed once it has been taken.
TYPED_TEST(EveryKind, ValueSentBeforeTheEndIsStillTaken) {
  using K = TypeParam;
  auto [tx, rx] = K::make();
  K::send(*tx, 3);
  tx.reset();
  EXPECT_TRUE(rx.ready());
  EXPECT_EQ(K::value(rx.try_recv()), 3);
  EXPECT_TRUE(rx.closed());
}

TYPED_TEST(EveryKind, HookFiresOnceAndNotWhenAlreadyReady) {
  using K = TypeParam;
  auto [tx, rx] = K::make();
  std::atomic<int> fired{0};
  // arm returns true when the hook was placed and will fire later, false when there is already
  // something to take. Had the second call added a hook instead of replacing the first, the count
  // after the send would be 2.
  EXPECT_TRUE(rx.arm([&] { ++fired; }));
  EXPECT_TRUE(rx.arm([&] { ++fired; }));  // replaces the first: one hook per receiver
  K::send(*tx, 1);
  EXPECT_EQ(fired.load(), 1);
  // A refused hook must not run either, or the caller would act twice: once on the false and once
  // in the hook.
  EXPECT_FALSE(rx.arm([&] { ++fired; }));  // ready: the caller looks again instead
  EXPECT_EQ(fired.load(), 1);
  EXPECT_EQ(K::value(rx.try_recv()), 1);
}

TYPED_TEST(EveryKind, AsioReceiverIsWokenFromAnotherThreadWithoutAThreadOfItsOwn) {
  using K = TypeParam;
  auto [tx, rx] = K::make();
  asio::io_context io(1);
  std::vector<std::optional<int>> got;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        got.push_back(K::value(co_await channel::recv(rx)));
        got.push_back(K::value(co_await channel::recv(rx)));
      },
      test_support::rethrow);
  std::jthread sender([&] {
    std::this_thread::sleep_for(20ms);
    K::send(*tx, 5);
    std::this_thread::sleep_for(20ms);
    tx.reset();
  });
  // The waiting coroutine counts as work, so run() does not return between the two values. The
  // coroutine runs on this thread, so got needs no lock although the values come from another.
  io.run();  // returns once the coroutine has ended
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], 5);
  EXPECT_EQ(got[1], std::nullopt);
}

TEST(Broadcast, ReceiverThatFallsBehindLearnsWhatItLostAndReadsOnFromTheOldestKept) {
  // Room for four values: after six sends 3 to 6 are kept, so the slow receiver has missed 2. The
  // fast one reads after each send and never lags.
  channel::Broadcast<int>::Sender tx(4);
  auto slow = tx.subscribe();
  auto fast = tx.subscribe();
  for (int i = 1; i <= 6; ++i) {
    tx.send(i);
    EXPECT_EQ(std::get<int>(*fast.try_recv()), i);
  }
  // The lag takes one receive of its own and consumes no value; the next receive gives the oldest
  // kept, 3.
  auto lag = slow.try_recv();
  ASSERT_TRUE(lag && std::holds_alternative<channel::Lagged>(*lag));
  EXPECT_EQ(std::get<channel::Lagged>(*lag).missed, 2u);
  for (int i = 3; i <= 6; ++i) EXPECT_EQ(std::get<int>(*slow.try_recv()), i);
  EXPECT_FALSE(slow.try_recv());
}

TEST(Broadcast, ValuesOverItsBytesAreDroppedOldestFirstButTheNewestIsKept) {
  // At most 100 values and 1000 bytes; the sends below give each value's size, so the byte bound
  // is reached long before the count.
  channel::Broadcast<int>::Sender tx(100, 1000);
  auto slow = tx.subscribe();
  tx.send(1, 400);
  tx.send(2, 400);
  tx.send(3, 400);  // 1200 bytes: the first goes
  auto lag = slow.try_recv();
  ASSERT_TRUE(lag && std::holds_alternative<channel::Lagged>(*lag));
  EXPECT_EQ(std::get<channel::Lagged>(*lag).missed, 1u);
  EXPECT_EQ(std::get<int>(*slow.try_recv()), 2);
  EXPECT_EQ(std::get<int>(*slow.try_recv()), 3);
  tx.send(4, 5000);  // larger than the whole bound: alone, but kept
  EXPECT_EQ(std::get<int>(*slow.try_recv()), 4);
  // 5000 + 10 is over 1000, so the large value is dropped and 10 bytes remain. If its 5000 were
  // still counted, sending 6 would push out 5 and the receiver would see a lag.
  tx.send(5, 10);  // the large one goes, and its bytes with it
  tx.send(6, 10);
  EXPECT_EQ(std::get<int>(*slow.try_recv()), 5);
  EXPECT_EQ(std::get<int>(*slow.try_recv()), 6);
}

TEST(Broadcast, ManyReceiversEachSeeEveryValueFromTheirSubscription) {
  channel::Broadcast<int>::Sender tx(16);
  tx.send(0);  // without receivers: dropped
  std::vector<channel::Broadcast<int>::Receiver> early;
  for (int i = 0; i < 5; ++i) early.push_back(tx.subscribe());
  tx.send(1);
  // Subscribed between the two sends, so it starts at 2, while the early receivers read both 1 and
  // 2.
  auto late = tx.subscribe();
  tx.send(2);
  EXPECT_EQ(tx.receiver_count(), 6u);
  for (auto& rx : early) {
    EXPECT_EQ(std::get<int>(*rx.try_recv()), 1);
    EXPECT_EQ(std::get<int>(*rx.try_recv()), 2);
  }
  EXPECT_EQ(std::get<int>(*late.try_recv()), 2);
  early.clear();
  EXPECT_EQ(tx.receiver_count(), 1u);
}

TEST(Broadcast, EveryWaitingCoroutineIsWokenByOneSend) {
  channel::Broadcast<int>::Sender tx(8);
  asio::io_context io(1);
  std::vector<channel::Broadcast<int>::Receiver> receivers;
  // All receivers are added before the first coroutine starts: the coroutines hold references into
  // the vector, which growth would invalidate.
  for (int i = 0; i < 8; ++i) receivers.push_back(tx.subscribe());
  int woken = 0;
  for (auto& rx : receivers)
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          if (auto got = co_await channel::recv(rx); got && std::get<int>(*got) == 9) ++woken;
        },
        test_support::rethrow);
  // poll() runs what is ready without blocking, which takes each coroutine as far as its wait.
  // Without it the value would be there before anyone waited, and no wake would be tested.
  io.poll();  // every coroutine now waits
  tx.send(9);
  io.run();
  EXPECT_EQ(woken, 8);
}

TEST(Broadcast, ReceiverThatTakesOnlySomeValuesIsWokenForThoseAndNeverFallsBehindForTheOthers) {
  channel::Broadcast<int>::Sender tx(4);
  auto evens = tx.subscribe();
  evens.take_only([](int v) { return v % 2 == 0; });
  auto all = tx.subscribe();
  int woken = 0;
  ASSERT_TRUE(evens.arm([&] { ++woken; }));
  // Six odd values pass through a ring of four. The armed hook must stay in place and unfired, and
  // the receiver must not count them as lost.
  for (int i = 1; i <= 11; i += 2) tx.send(i);  // more than the ring holds, none taken
  EXPECT_EQ(woken, 0);
  EXPECT_FALSE(evens.ready());
  tx.send(12);
  EXPECT_EQ(woken, 1);
  EXPECT_EQ(std::get<int>(*evens.try_recv()), 12);  // nothing lost
  EXPECT_FALSE(evens.try_recv());
  // Seven values were sent and the ring keeps 7, 9, 11 and 12, so 1, 3 and 5 are missed.
  auto lag = all.try_recv();  // a receiver of every value did fall behind
  ASSERT_TRUE(lag && std::holds_alternative<channel::Lagged>(*lag));
  EXPECT_EQ(std::get<channel::Lagged>(*lag).missed, 3u);

  // One that is not waiting and lets values it takes go by still learns it lost them; mixed
  // with values it passes over, it reads only its own.
  for (int i = 13; i <= 22; ++i) tx.send(i);
  lag = evens.try_recv();
  ASSERT_TRUE(lag && std::holds_alternative<channel::Lagged>(*lag));
  EXPECT_EQ(std::get<int>(*evens.try_recv()), 20);
  EXPECT_EQ(std::get<int>(*evens.try_recv()), 22);
  EXPECT_FALSE(evens.try_recv());

  // The end still wakes it, and it closes though values it passes over were never read.
  ASSERT_TRUE(evens.arm([&] { ++woken; }));
  tx.send(23);
  // Moving the sender into an optional lets it be destroyed before the scope ends. The odd 23 has
  // not fired the hook, so the second wake comes from the end alone.
  std::optional<channel::Broadcast<int>::Sender> gone(std::move(tx));
  gone.reset();
  EXPECT_EQ(woken, 2);
  EXPECT_TRUE(evens.closed());
}

TEST(Broadcast, BlockingReceiverThatTakesOnlySomeValuesSleepsThroughTheOthers) {
  channel::Broadcast<int>::Sender tx(8);
  auto evens = tx.subscribe();
  evens.take_only([](int v) { return v % 2 == 0; });
  // Declared after the channel, so the thread is joined before the sender it uses is destroyed.
  std::jthread sender([&] {
    for (int i = 1; i <= 4; ++i) {
      std::this_thread::sleep_for(5ms);
      tx.send(i);
    }
  });
  EXPECT_EQ(std::get<int>(*evens.recv()), 2);
  EXPECT_EQ(std::get<int>(*evens.recv()), 4);
}

// Wake points of one context raised together share posts; none of them may miss a value sent
// while the others' raise is on its way, on either of two contexts run side by side.
TEST(Wake, EveryCoroutineOfTwoContextsSeesEveryValueOfABurstFromAnotherThread) {
  constexpr int VALUES = 300;
  constexpr int PER_CONTEXT = 6;
  // Room for more than all the values, so no receiver can lag and a value that is not seen points
  // to a missed wake.
  channel::Broadcast<int>::Sender tx(VALUES + 1);
  asio::io_context one(1), two(1);
  std::vector<channel::Broadcast<int>::Receiver> receivers;
  for (int i = 0; i < 2 * PER_CONTEXT; ++i) receivers.push_back(tx.subscribe());
  std::vector<int> seen(receivers.size(), 0);
  for (std::size_t i = 0; i < receivers.size(); ++i)
    asio::co_spawn(
        i < PER_CONTEXT ? one : two,
        [&, i]() -> asio::awaitable<void> {
          // The loop ends only when the channel does. A value counts only if it is the next one
          // expected, so after a gap or a swap the count stops for good; reaching 300 shows that
          // every value came in order.
          while (auto got = co_await channel::recv(receivers[i]))
            if (std::get<int>(*got) == seen[i] + 1) ++seen[i];
        },
        test_support::rethrow);
  one.poll();
  two.poll();
  std::jthread sender([&] {
    for (int v = 1; v <= VALUES; ++v) {
      tx.send(v);
      // The pauses split the values into 12 bursts, giving the coroutines time to drain and wait
      // again, so that sends meet both waiting and running ones.
      if (v % 25 == 0) std::this_thread::sleep_for(1ms);
    }
    // Takes the sender into this thread, so the channel ends when the thread does. Otherwise the
    // coroutines would never finish.
    std::optional<channel::Broadcast<int>::Sender> gone(std::move(tx));
  });
  // The time limit turns a lost wake into a wrong count instead of a test that hangs.
  std::jthread running([&] { one.run_for(10s); });
  two.run_for(10s);
  // The other thread writes the first six counts, so it must have ended before they are read.
  running.join();
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], VALUES) << "coroutine " << i;
}

TEST(Latest, SlowReceiverSkipsToTheNewestAndACopyHasSeenWhatTheOriginalHas) {
  auto [tx, rx] = channel::latest(0);
  EXPECT_FALSE(rx.try_recv());  // the first value counts as seen
  EXPECT_EQ(rx.latest(), 0);
  tx.send(1);
  // Copied while 1 is still unseen by rx. From here each has its own mark of what it has seen, so
  // rx taking 3 does not keep the copy from taking it too.
  auto copy = rx;
  tx.send(2);
  tx.send(3);
  EXPECT_EQ(rx.latest(), 3);  // looked at, not taken
  EXPECT_EQ(rx.try_recv(), 3);
  EXPECT_FALSE(rx.try_recv());
  EXPECT_EQ(copy.try_recv(), 3);
  auto other = tx;  // a second sending end keeps it open
  tx.send(4);
  EXPECT_EQ(rx.try_recv(), 4);
  EXPECT_FALSE(rx.closed());
}

TEST(Latest, BlockingReceiverLetsGoWhenItsStopIsAsked) {
  auto [tx, rx] = channel::latest(0);
  std::stop_source stop;
  std::jthread asker([&] {
    std::this_thread::sleep_for(20ms);
    stop.request_stop();
  });
  EXPECT_EQ(rx.recv(stop.get_token()), std::nullopt);
  // recv gives nothing both for a stop and for the end; closed() tells them apart.
  EXPECT_FALSE(rx.closed());
}

TEST(Queue, BoundedQueueRefusesAnOfferWhenFullAndASendWaitsForRoom) {
  auto [tx, rx] = channel::queue<int>(2);
  // offer returns the value it could not place, so an empty result means it was accepted.
  EXPECT_FALSE(tx.offer(1));
  EXPECT_FALSE(tx.offer(2));
  EXPECT_EQ(tx.offer(3), 3);  // handed back
  std::atomic<bool> sent{false};
  // The thread gets its own copy of the sender.
  std::jthread sender([&, tx = tx] {
    tx.send(4);
    sent = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(sent.load());
  EXPECT_EQ(rx.recv(), 1);
  sender.join();
  EXPECT_TRUE(sent.load());
  // The refused 3 never entered the queue. The join above makes sure that 4 is in before
  // everything is taken at once.
  EXPECT_EQ(rx.recv_all(), (std::vector<int>{2, 4}));
}

TEST(Queue, GoneReceiverRefusesSendsAndFreesWhatWaited) {
  auto [tx, rx] = channel::queue<std::shared_ptr<int>>();
  auto value = std::make_shared<int>(1);
  EXPECT_TRUE(tx.send(value));
  EXPECT_TRUE(tx.feeds(rx));
  { auto gone = std::move(rx); }
  // The queue held the second reference. Dropping the receiver must free the waiting value at
  // once, though the sender is still alive.
  EXPECT_EQ(value.use_count(), 1);
  EXPECT_FALSE(tx.send(value));
  EXPECT_EQ(tx.offer(value), value);
}

TEST(Queue, SenderBlockedForRoomIsReleasedWhenTheReceiverGoes) {
  auto [tx, rx] = channel::queue<int>(1);
  tx.send(1);
  // The optional lets the other thread destroy the receiver while this one is blocked in send.
  std::optional<channel::Queue<int>::Receiver> held(std::move(rx));
  std::jthread dropper([&] {
    std::this_thread::sleep_for(20ms);
    held.reset();
  });
  // The first value fills the only place, so this send waits until the receiver goes and then
  // reports failure instead of waiting forever.
  EXPECT_FALSE(tx.send(2));
}

TEST(Queue, EveryCopyOfTheSenderMustGoBeforeItCloses) {
  auto [tx, rx] = channel::queue<int>();
  std::optional<channel::Queue<int>::Sender> copy(tx);
  { auto dropped = std::move(tx); }
  EXPECT_FALSE(rx.closed());
  copy->send(1);
  copy.reset();
  EXPECT_EQ(rx.recv_all(), std::vector<int>{1});
  // On a closed and drained queue recv_all returns an empty vector rather than blocking.
  EXPECT_TRUE(rx.recv_all().empty());
}

TEST(Queue, SenderGoneHookRunsOnceWhenTheLastSenderGoesAndNeverAfterTheReceiver) {
  int ran = 0;
  {
    auto [tx, rx] = channel::queue<int>();
    rx.on_sender_gone([&] { ++ran; });
    auto copy = tx;
    { auto gone = std::move(tx); }
    EXPECT_EQ(ran, 0);
    { auto gone = std::move(copy); }
    EXPECT_EQ(ran, 1);
    rx.on_sender_gone([&] { ++ran; });  // already gone: at once
    EXPECT_EQ(ran, 2);
  }
  {
    auto [tx, rx] = channel::queue<int>();
    // Here the receiver goes first and the sender at the end of the block. The hook goes with the
    // receiver, so the count stays 2.
    rx.on_sender_gone([&] { ++ran; });
    { auto gone = std::move(rx); }
  }
  EXPECT_EQ(ran, 2);
}

TEST(OneShot, SendReportsAGoneReceiverAndASecondSendIsIgnored) {
  {
    auto [tx, rx] = channel::oneshot<int>();
    EXPECT_TRUE(tx.send(1));
    // The second send reports false and leaves the first value in place, which the receive below
    // confirms.
    EXPECT_FALSE(tx.send(2));
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_EQ(rx.try_recv(), std::nullopt);  // taken once
  }
  {
    auto [tx, rx] = channel::oneshot<int>();
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.send(1));
  }
}

}  // namespace
