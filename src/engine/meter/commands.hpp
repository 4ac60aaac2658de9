#pragma once
// The queue that carries commands from the meter's handle to its thread: unbounded, one
// receiver; once the receiver has finished, whatever is sent is dropped.
#include <deque>
#include <mutex>
#include <optional>

#include "src/engine/meter/params.hpp"

namespace engine::meter {

class Commands {
 public:
  void send(Cmd command);
  std::optional<Cmd> try_take();
  void finish();

 private:
  std::mutex lock_;
  std::deque<Cmd> queue_;
  bool finished_ = false;
};

}  // namespace engine::meter
