/*
 * Passes commands through one locked first-in, first-out queue; finish() empties it and makes
 * later sends do nothing, so no command is left waiting unread.
 */
#include "src/engine/meter/commands.hpp"

#include <utility>

namespace engine::meter {

void Commands::send(Cmd command) {
  std::lock_guard lock(lock_);
  if (!finished_) queue_.push_back(std::move(command));
}

std::optional<Cmd> Commands::try_take() {
  std::lock_guard lock(lock_);
  if (queue_.empty()) return std::nullopt;
  Cmd c = std::move(queue_.front());
  queue_.pop_front();
  return c;
}

void Commands::finish() {
  std::lock_guard lock(lock_);
  finished_ = true;
  queue_.clear();
}

}  // namespace engine::meter
