#include "src/engine/server/frame_lines.hpp"

#include <utility>

#include "src/proto/line.hpp"
#include "src/proto/to_ui.hpp"

namespace engine::server {

std::shared_ptr<const std::string> FrameLineMaker::line_for(proto::Frames frames) {
  if (last_ && *last_ == frames) return line_;
  // Moved in and out of the message: a snapshot is tens of kilobytes.
  proto::ToUi message = proto::to_ui::Frames{std::move(frames)};
  auto text = proto::line(message);
  if (!text) {
    last_.reset();
    line_.reset();
    return nullptr;
  }
  last_ = std::move(std::get<proto::to_ui::Frames>(message).frames);
  line_ = std::make_shared<const std::string>(std::move(*text));
  return line_;
}

}  // namespace engine::server
