/*
 * Keeps the last frames value with its encoded line, and encodes again only when a different value
 * arrives.
 */
#include "src/engine/server/frame_lines.hpp"

#include <utility>

#include "src/proto/line.hpp"
#include "src/proto/to_ui.hpp"

namespace engine::server {

std::shared_ptr<const std::string> FrameLineMaker::line_for(std::shared_ptr<const proto::Frames> frames) {
  // The very value sent again needs no comparing.
  if (last_ && (last_ == frames || *last_ == *frames)) {
    last_ = std::move(frames);
    return line_;
  }
  auto text = proto::line(proto::ToUi(proto::to_ui::Frames{*frames}));
  if (!text) {
    // Both are dropped together, so a later value is never matched to a line that was not made.
    last_.reset();
    line_.reset();
    return nullptr;
  }
  last_ = std::move(frames);
  line_ = std::make_shared<const std::string>(std::move(*text));
  return line_;
}

}  // namespace engine::server
