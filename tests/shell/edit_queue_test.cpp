// A web view's edit queue against the real edit server: its connection texts, the wait for
// the page's acknowledgement, and the notice of a move.
#include <atomic>
#include <regex>

#include "shell/edit_queue.hpp"
#include "tests/shell/edits_fixture.hpp"
#include "tests/shell/listener.hpp"

using namespace shell_test;
using namespace vexa_desktop::edits;

TEST_F(EditServerTest, QueuesTakeIdsInOrderAndGiveThePathAndKeyOfTheServer) {
  EditQueue first(server->shared(), [] {});
  EditQueue second(server->shared(), [] {});
  EXPECT_EQ(first.webview_id(), 0u);
  EXPECT_EQ(second.webview_id(), 1u);
  EXPECT_EQ(second.edits_path(), fmt::format("ws://127.0.0.1:{}/1/{}", port(), client_key_text()));
  EXPECT_TRUE(
      std::regex_match(first.edits_path(), std::regex(R"(ws://127\.0\.0\.1:\d+/0/[A-Za-z0-9_-]{342}==)")));
  EXPECT_EQ(first.required_server_key(), server_key_text());
}

TEST_F(EditServerTest, QueueWaitsForTheAcknowledgementOfItsLastBatchOnly) {
  std::atomic<int> wakes = 0;
  EditQueue queue(server->shared(), [&] { ++wakes; });
  EXPECT_TRUE(queue.flushed());
  queue.send_edits(bytes_of("made before the page connected"));
  // A page that starts afresh gets the whole tree while the batch before still waits.
  queue.send_edits(bytes_of("whole tree"));
  EXPECT_FALSE(queue.flushed());
  std::string path = queue.edits_path();
  run_scenario([&]() -> asio::awaitable<void> {
    Page page = co_await connect_page(port(), path.substr(path.find('/', 5)));
    Message key = co_await read_message(page);
    EXPECT_EQ(key.bytes, queue.required_server_key());
    Message first = co_await read_message(page);
    EXPECT_EQ(first.bytes, "made before the page connected");
    co_await send_ack(page);
    Message second = co_await read_message(page);
    EXPECT_EQ(second.bytes, "whole tree");
    EXPECT_FALSE(queue.flushed());
    co_await send_ack(page);
  });
  EXPECT_TRUE(test_support::eventually([&] { return queue.flushed(); }));
  // The queue is flushed before the render cycle is woken to look at it, so the wake may come
  // just after.
  EXPECT_TRUE(test_support::eventually([&] { return wakes >= 1; }))
      << "the render cycle must be woken by the acknowledgement";
}

TEST_F(EditServerTest, QueueLearnsOfAMoveOnceAndThenGivesTheNewTexts) {
  std::atomic<int> wakes = 0;
  EditQueue queue(server->shared(), [&] { ++wakes; });
  std::string old_path = queue.edits_path();
  EXPECT_FALSE(queue.take_location_change());
  ASSERT_TRUE(break_listener(port()));
  ASSERT_TRUE(test_support::eventually([&] { return wakes > 0; }));
  EXPECT_TRUE(queue.take_location_change());
  EXPECT_FALSE(queue.take_location_change());
  EXPECT_NE(queue.edits_path(), old_path);
  EXPECT_EQ(queue.edits_path(), fmt::format("ws://127.0.0.1:{}/0/{}", port(), client_key_text()));
  EXPECT_EQ(queue.required_server_key(), server_key_text());
}
