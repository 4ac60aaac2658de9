#pragma once
// The frames line for each snapshot the engine sends. The engine sends its whole snapshot on
// every pass, though the views change only when the analyser completes a frame: the same
// value, or one equal to it, gets the line made before, so each distinct one is encoded once.
#include <memory>
#include <string>

#include "src/proto/frames.hpp"

namespace engine::server {

class FrameLineMaker {
 public:
  // The line for `frames`, shared with every connection; none when it cannot be written.
  std::shared_ptr<const std::string> line_for(std::shared_ptr<const proto::Frames> frames);

 private:
  std::shared_ptr<const proto::Frames> last_;
  std::shared_ptr<const std::string> line_;
};

}  // namespace engine::server
