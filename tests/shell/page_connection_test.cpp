// One page's connection: the server key first, batches in order and one at a time, and what
// happens to a batch in flight when a connection ends.
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "tests/shell/edits_fixture.hpp"

using namespace shell_test;
using namespace vexa_desktop::edits;
using namespace boost::asio::experimental::awaitable_operators;

TEST_F(EditServerTest, BatchesMadeBeforeThePageConnectsFollowTheKeyInOrder) {
  std::vector<AppliedReceiver> applied;
  for (const char* batch : {"first", "second", "third"}) applied.push_back(queue(4, batch));
  run_scenario([&]() -> asio::awaitable<void> {
    Page page = co_await connect_page(port(), target(4));
    Message got6 = co_await read_message(page);
    EXPECT_EQ(got6, (Message{false, server_key_text()}));
    for (const char* batch : {"first", "second", "third"}) {
      Message got7 = co_await read_message(page);
      EXPECT_EQ(got7, (Message{true, batch}));
      co_await send_ack(page);
    }
    // An empty batch is a batch like any other.
    applied.push_back(queue(4, ""));
    Message got8 = co_await read_message(page);
    EXPECT_EQ(got8, (Message{true, ""}));
    co_await send_ack(page);
    EXPECT_TRUE(finishes(applied.back()));
  });
  for (auto& receiver : applied) EXPECT_EQ(receiver.outcome(), Outcome::applied);
}

TEST_F(EditServerTest, NextBatchWaitsForABinaryAcknowledgement) {
  AppliedReceiver first = queue(9, "one");
  AppliedReceiver second = queue(9, "two");
  std::vector<std::string> seen;
  run_scenario([&]() -> asio::awaitable<void> {
    Page page = co_await connect_page(port(), target(9));
    co_await read_message(page);
    Message got1 = co_await read_message(page);
    EXPECT_EQ(got1.bytes, "one");

    // Neither a text message nor a ping acknowledges; the pong proves the server read both.
    asio::steady_timer pong_seen(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    page.control_callback([&](boost::beast::websocket::frame_type kind, boost::beast::string_view) {
      if (kind == boost::beast::websocket::frame_type::pong) {
        seen.push_back("pong");
        pong_seen.cancel();
      }
    });
    page.text(true);
    co_await page.async_write(asio::buffer(std::string_view("not an ack")), asio::use_awaitable);
    co_await page.async_ping({}, asio::use_awaitable);

    auto read_next = [&]() -> asio::awaitable<void> {
      Message next = co_await read_message(page);
      seen.push_back(next.bytes);
    };
    auto ack_after_pong = [&]() -> asio::awaitable<void> {
      co_await pong_seen.async_wait(asio::as_tuple(asio::use_awaitable));
      EXPECT_EQ(first.outcome(), Outcome::pending);
      co_await send_ack(page);
    };
    co_await (read_next() && ack_after_pong());
    EXPECT_EQ(first.outcome(), Outcome::applied);
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"pong", "two"}));
  EXPECT_EQ(second.outcome(), Outcome::pending);
}

TEST_F(EditServerTest, BatchInFlightGoesToTheNextConnectionWhenThePageGoes) {
  enum class Goes { with_close_message, dropping_the_socket };
  for (Goes goes : {Goes::with_close_message, Goes::dropping_the_socket}) {
    SCOPED_TRACE(goes == Goes::with_close_message ? "close message" : "dropped socket");
    AppliedReceiver applied = queue(11, "in flight");
    run_scenario([&]() -> asio::awaitable<void> {
      {
        Page page = co_await connect_page(port(), target(11));
        co_await read_message(page);
        Message got2 = co_await read_message(page);
        EXPECT_EQ(got2.bytes, "in flight");
        if (goes == Goes::with_close_message) {
          co_await page.async_close(boost::beast::websocket::close_code::going_away, asio::use_awaitable);
        } else {
          boost::beast::get_lowest_layer(page).close();
        }
      }
      Served served = co_await reconnect_until_served(port(), target(11));
      Page& page = served.page;
      EXPECT_EQ(served.first.bytes, "in flight");
      EXPECT_EQ(applied.outcome(), Outcome::pending);
      co_await send_ack(page);
      EXPECT_TRUE(finishes(applied));
    });
    EXPECT_EQ(applied.outcome(), Outcome::applied);
  }
}

TEST_F(EditServerTest, SecondPageForAConnectedIdEndsBothAndTheNextOneIsServed) {
  run_scenario([&]() -> asio::awaitable<void> {
    Page first = co_await connect_page(port(), target(5));
    co_await read_message(first);
    queue(5, "to the first page");
    Message got3 = co_await read_message(first);
    EXPECT_EQ(got3.bytes, "to the first page");
    co_await send_ack(first);

    Page second = co_await connect_page(port(), target(5));
    Message got9 = co_await read_message(second);
    EXPECT_EQ(got9, (Message{false, server_key_text()}));
    for (Page* page : {&second, &first}) {
      bool ended = false;
      try {
        co_await read_message(*page);
      } catch (const boost::system::system_error&) { ended = true; }
      EXPECT_TRUE(ended);
    }

    queue(5, "to the page after");
    Served third = co_await reconnect_until_served(port(), target(5));
    EXPECT_EQ(third.first.bytes, "to the page after");
  });
}

// After a move the page acknowledges on its newest connection only: the older one, still
// waiting for an acknowledgement, must end when the newer takes its id, or the web view's
// batches would wait for ever. The page got that batch and applied it, so it is finished
// with, not sent again.
TEST_F(EditServerTest, ConnectionAwaitingAnAcknowledgementEndsWhenASecondPageTakesItsId) {
  AppliedReceiver applied = queue(12, "unacknowledged");
  run_scenario(
      [&]() -> asio::awaitable<void> {
        Page older = co_await connect_page(port(), target(12));
        co_await read_message(older);
        Message got = co_await read_message(older);
        EXPECT_EQ(got.bytes, "unacknowledged");

        Page newer = co_await connect_page(port(), target(12));
        Message key = co_await read_message(newer);
        EXPECT_EQ(key, (Message{false, server_key_text()}));
        bool ended = false;
        try {
          co_await read_message(older);
        } catch (const boost::system::system_error&) { ended = true; }
        EXPECT_TRUE(ended);
        EXPECT_TRUE(finishes(applied));

        AppliedReceiver next = queue(12, "next");
        Served served = co_await reconnect_until_served(port(), target(12));
        EXPECT_EQ(served.first, (Message{true, "next"}));
        co_await send_ack(served.page);
        EXPECT_TRUE(finishes(next));
      },
      std::chrono::seconds(20));
  EXPECT_EQ(applied.outcome(), Outcome::applied);
}

TEST_F(EditServerTest, AnyIdWithTheRightKeyIsServedAndIdsAreKeptApart) {
  run_scenario([&]() -> asio::awaitable<void> {
    Page a = co_await connect_page(port(), target(100));
    Page b = co_await connect_page(port(), target(200));
    co_await read_message(a);
    co_await read_message(b);
    queue(200, "for b");
    queue(100, "for a");
    Message got4 = co_await read_message(a);
    EXPECT_EQ(got4.bytes, "for a");
    Message got5 = co_await read_message(b);
    EXPECT_EQ(got5.bytes, "for b");
  });
}

// A connection that ends hands its registry entry back only while the entry is still its own.
// One superseded meanwhile (refused beside a newer page, or ending late after its page moved
// on) must neither wipe the batches queued since nor a newer page's registration.
TEST(PageRelease, OnlyTheConnectionThatOwnsItsEntryClearsIt) {
  asio::io_context io;
  auto pair_of = [](const std::string& bytes, std::vector<AppliedReceiver>& receivers) {
    auto [sender, receiver] = applied_signal();
    receivers.push_back(std::move(receiver));
    return MsgPair{bytes_of(bytes), std::move(sender)};
  };
  auto queued = [](ConnectionRegistry& registry, std::uint32_t id) {
    std::vector<std::string> texts;
    for (auto& pair : std::get<Pending>(registry.entries.at(id)).queue)
      texts.emplace_back(pair.edits.begin(), pair.edits.end());
    return texts;
  };
  std::vector<AppliedReceiver> receivers;

  // The owner ends with a batch unacknowledged: it waits first for the page's next connection.
  {
    ConnectionRegistry registry;
    auto [sender, receiver] = batch_channel(io.get_executor());
    registry.entries.emplace(1, Connected{std::move(sender)});
    release_page(registry, 1, &receiver, pair_of("in flight", receivers));
    EXPECT_EQ(queued(registry, 1), (std::vector<std::string>{"in flight"}));
  }
  // Superseded: batches were queued for the id since; they stay, behind its unacknowledged one.
  {
    ConnectionRegistry registry;
    auto [old_sender, old_receiver] = batch_channel(io.get_executor());
    old_sender = BatchSender();  // the refusal of a second page dropped the old registration
    queue_batch(registry, 2, bytes_of("queued since"));
    release_page(registry, 2, &old_receiver, std::nullopt);
    EXPECT_EQ(queued(registry, 2), (std::vector<std::string>{"queued since"}));
    release_page(registry, 2, &old_receiver, pair_of("in flight", receivers));
    EXPECT_EQ(queued(registry, 2), (std::vector<std::string>{"in flight", "queued since"}));
  }
  // Superseded: a newer page has registered; it keeps its registration and its batches.
  {
    ConnectionRegistry registry;
    auto [old_sender, old_receiver] = batch_channel(io.get_executor());
    auto [new_sender, new_receiver] = batch_channel(io.get_executor());
    registry.entries.emplace(3, Connected{std::move(new_sender)});
    release_page(registry, 3, &old_receiver, std::nullopt);
    auto* connected = std::get_if<Connected>(&registry.entries.at(3));
    ASSERT_NE(connected, nullptr);
    EXPECT_TRUE(connected->sender.feeds(new_receiver));
    AppliedReceiver later = queue_batch(registry, 3, bytes_of("for the newer page"));
    EXPECT_EQ(later.outcome(), Outcome::pending);  // in the newer page's channel, not cancelled
  }
  // A refused connection owns nothing: the id without an entry stays without one.
  {
    ConnectionRegistry registry;
    release_page(registry, 4, nullptr, std::nullopt);
    EXPECT_FALSE(registry.entries.contains(4));
  }
}
