#include "shell/connection_registry.hpp"

namespace vexa_desktop::edits {

void add_message_pair(WebviewConnectionState& state, MsgPair pair) {
  if (auto* pending = std::get_if<Pending>(&state)) {
    pending->queue.push_back(std::move(pair));
    return;
  }
  // A pair that a gone page refuses comes back and is dropped here, which cancels it.
  std::get<Connected>(state).sender.send(std::move(pair));
}

AppliedReceiver queue_batch(ConnectionRegistry& registry, std::uint32_t webview_id,
                            std::vector<std::uint8_t> edits) {
  auto [sender, receiver] = applied_signal();
  std::lock_guard lock(registry.mutex);
  auto it = registry.entries.try_emplace(webview_id, Pending{}).first;
  add_message_pair(it->second, MsgPair{std::move(edits), std::move(sender)});
  return std::move(receiver);
}

}  // namespace vexa_desktop::edits
