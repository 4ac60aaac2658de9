#include "src/engine/server/mailbox.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/proto/line.hpp"
#include "src/proto/to_ui.hpp"

namespace engine::server {
namespace {

using owner::Target;

TEST(DeltaAck, EachConnectionSeesItsOwnAcknowledgementAndNoOneElsesNoticeOrAnswer) {
  struct Case {
    const char* what;
    std::optional<Target> target;
    proto::Delta delta;
    std::optional<std::uint32_t> ack;  // on connection 5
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
  run.status = "Delta(ack:0, \"quoted\" \\ and\nline feed";
  const std::vector<proto::Delta> deltas = {proto::delta::Stopping{}, proto::delta::Run{run},
                                            proto::delta::Notice{"ack:0 \xc3\xa9"},
                                            proto::delta::Projects{{"a", "b"}}};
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

}  // namespace
}  // namespace engine::server
