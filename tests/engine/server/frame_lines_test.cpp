#include "src/engine/server/frame_lines.hpp"

#include <memory>

#include <gtest/gtest.h>

#include "src/proto/line.hpp"
#include "src/proto/to_ui.hpp"

namespace engine::server {
namespace {

std::shared_ptr<const proto::Frames> measured(float level) {
  wire::Snapshot shot;
  shot.points = {{100.0f, level, 10.0f, 0.9f}, {1000.0f, level + 1, 20.0f, 0.8f}};
  shot.ir.assign(600, -60.0f);
  shot.mic_db = level;
  shot.running = true;
  return std::make_shared<const proto::Frames>(proto::Frames{shot, std::nullopt});
}

std::string encoded(const std::shared_ptr<const proto::Frames>& frames) {
  return *proto::line(proto::ToUi(proto::to_ui::Frames{*frames}));
}

TEST(FrameLines, ARepeatedSnapshotReusesItsLineAndAChangedOneIsEncodedAgain) {
  FrameLineMaker maker;
  const auto sent = measured(-20);
  const auto first = maker.line_for(sent);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, encoded(measured(-20)));
  // The very same line, not encoded again: for the same value sent again and for an equal one.
  EXPECT_EQ(maker.line_for(sent), first);
  EXPECT_EQ(maker.line_for(measured(-20)), first);
  EXPECT_EQ(maker.line_for(sent), first);

  const auto changed = maker.line_for(measured(-19));
  ASSERT_TRUE(changed);
  EXPECT_NE(changed, first);
  EXPECT_EQ(*changed, encoded(measured(-19)));

  // Back to the first values: the line is right, whichever way it is made.
  EXPECT_EQ(*maker.line_for(sent), encoded(measured(-20)));
  const auto none = std::make_shared<const proto::Frames>();
  EXPECT_EQ(*maker.line_for(none), encoded(none));
}

}  // namespace
}  // namespace engine::server
