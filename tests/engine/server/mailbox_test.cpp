/*
 * Checks how a change reaches one connection: which ack number it sees, how the line's text is
 * made, and when the waiting writer wakes. owner::make_change joins a delta to an optional Target,
 * whose first number is the connection and whose second is the ack that connection sees. ack_for
 * picks the number for a given connection and delta_line gives the text carrying it. The last test
 * sends such changes through a Mailbox that has subscribed to them, then takes the finished lines
 * out in order.
 */
#include "src/engine/server/mailbox.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "src/proto/line.hpp"
#include "src/proto/to_ui.hpp"
#include "tests/support/rethrow.hpp"

namespace engine::server {
namespace {

using owner::Target;

TEST(DeltaAck, EachConnectionSeesItsOwnAcknowledgementAndNoOneElsesNoticeOrAnswer) {
  struct Case {
    const char* what;
    std::optional<Target> target;
    proto::Delta delta;
    // Zero and nullopt differ: 0 means the connection sees the change without an ack, nullopt that
    // it does not see it at all.
    std::optional<std::uint32_t> ack;  // on connection 5
    // Hides the change from other connections, but only together with a target: the last row sets
    // it with none and is still seen with ack 0.
    bool target_alone = false;
  };
  const std::vector<Case> cases = {
      {"for everyone", std::nullopt, proto::delta::Stopping{}, 0},
      {"everyone's notice", std::nullopt, proto::delta::Notice{"Saved"}, 0},
      {"answers this connection", Target{5, 12}, proto::delta::Stopping{}, 12},
      {"this connection's notice", Target{5, 3}, proto::delta::Notice{"Saved"}, 3},
      {"answers another: seen without ack", Target{6, 12}, proto::delta::Stopping{}, 0},
      {"another's notice: not seen", Target{6, 12}, proto::delta::Notice{"Saved"}, std::nullopt},
      {"this connection's own answer", Target{5, 4}, proto::delta::Settings{}, 4, true},
      {"another's own answer: not seen", Target{6, 4}, proto::delta::Settings{}, std::nullopt, true},
      {"an own answer without target: everyone's", std::nullopt, proto::delta::Settings{}, 0, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ack_for(owner::make_change(c.target, c.delta, c.target_alone), 5), c.ack) << c.what;
}

// The line made once must read exactly as the line made for each connection did.
TEST(DeltaLine, ReadsAsTheDeltaEncodedWithItsAck) {
  proto::Run run;
  run.running = true;
  // The status repeats the line's own opening and adds quotes, a backslash and a line feed, so an
  // ack put in the wrong place or lost escaping would show.
  run.status = "Delta(ack:0, \"quoted\" \\ and\nline feed";
  const std::vector<proto::Delta> deltas = {proto::delta::Stopping{}, proto::delta::Run{run},
                                            proto::delta::Notice{"ack:0 \xc3\xa9"},
                                            proto::delta::Projects{{"a", "b"}}};
  // From one digit to ten (4294967295), so the text after the ack starts at different places.
  const std::vector<std::uint32_t> acks = {0, 1, 9, 10, 4096, std::numeric_limits<std::uint32_t>::max()};
  for (const auto& delta : deltas) {
    const auto change = owner::make_change(Target{1, 1}, delta);
    for (const auto ack : acks) {
      const auto line = delta_line(change, ack);
      const auto want = proto::line(proto::ToUi(proto::to_ui::Delta{ack, delta}));
      ASSERT_TRUE(want.has_value());
      ASSERT_TRUE(line && line->has_value()) << ack;
      EXPECT_EQ(**line, *want) << ack;
      const auto back = proto::parse<proto::ToUi>(**line);
      ASSERT_TRUE(back.has_value()) << **line;
      EXPECT_EQ(*back, proto::ToUi(proto::to_ui::Delta{ack, delta}));
    }
    // Without an ack every connection writes the one shared line.
    EXPECT_EQ(delta_line(change, 0), change.line);
  }
}

// A writer waits for connection 5's mail while 8 of connection 6's own answers pass through a
// ring of 4: it is not woken for them and does not fall behind for them; its own answer and a
// change for everyone still wake it, in order.
TEST(Mailbox, AnotherConnectionsOwnAnswersNeitherWakeTheWriterNorPutItBehind) {
  boost::asio::io_context io(1);
  owner::Changes::Sender changes(4);
  // Starts with a null pointer and nothing is sent on it, so the writer can only be woken by
  // changes.
  auto [frames_tx, frames] = channel::latest(std::shared_ptr<const std::string>());
  Mailbox mailbox(io.get_executor(), 5, frames);
  mailbox.follow_changes(changes.subscribe());
  bool woken = false;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        co_await mailbox.wait();
        woken = true;
      },
      test_support::rethrow);
  // Runs the coroutine up to its wait, so that the writer is already waiting when the changes are
  // sent.
  io.poll();
  for (std::uint32_t line = 1; line <= 8; ++line) {
    changes.send(owner::make_change(Target{6, line}, proto::delta::Settings{}, true));
    changes.send(owner::make_change(Target{6, line}, proto::delta::Notice{"Pick an input device first"}));
  }
  // Gives a wrongly woken writer the chance to run; without this poll the next check would pass
  // whatever happened.
  io.poll();
  EXPECT_FALSE(woken);
  EXPECT_FALSE(mailbox.take());

  changes.send(owner::make_change(Target{5, 9}, proto::delta::Settings{}, true));
  changes.send(owner::make_change(std::nullopt, proto::delta::Stopping{}));
  io.poll();
  EXPECT_TRUE(woken);
  std::vector<std::string> lines;
  // Empties the mailbox, so a leftover line for connection 6 would raise the count above two.
  while (auto mail = mailbox.take()) {
    auto* delta = std::get_if<mail::DeltaLine>(&*mail);
    ASSERT_TRUE(delta) << "mail " << mail->index();
    lines.push_back(**delta->text);
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("Delta(ack:9,")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("Delta(ack:0,delta:Stopping")) << lines[1];
}

}  // namespace
}  // namespace engine::server
