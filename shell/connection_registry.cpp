/*
 * Keeps one entry per webview id, either a waiting queue or the sender into a page's channel, and
 * moves batches between these states. Queueing and releasing both hold the registry's mutex for
 * the whole change; adding a pair takes no lock itself and relies on its caller's.
 */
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

void release_page(ConnectionRegistry& registry, std::uint32_t webview_id, const BatchReceiver* channel,
                  std::optional<MsgPair> in_flight) {
  std::lock_guard lock(registry.mutex);
  auto it = registry.entries.find(webview_id);
  if (it == registry.entries.end()) {
    if (!in_flight) return;
    Pending pending;
    pending.queue.push_back(std::move(*in_flight));
    registry.entries.emplace(webview_id, std::move(pending));
    return;
  }
  auto* connected = std::get_if<Connected>(&it->second);
  // An id match is not enough, since a newer page may have registered under the same id.
  if (connected && channel && connected->sender.feeds(*channel)) {
    Pending pending;
    if (in_flight) pending.queue.push_back(std::move(*in_flight));
    // Replacing the state also drops the old sender, which closes its channel.
    it->second = std::move(pending);
    return;
  }
  if (!in_flight) return;
  if (auto* pending = std::get_if<Pending>(&it->second)) {
    // In front because it was sent before anything now waiting.
    pending->queue.push_front(std::move(*in_flight));
  } else {
    add_message_pair(it->second, std::move(*in_flight));
  }
}

AppliedReceiver queue_batch(ConnectionRegistry& registry, std::uint32_t webview_id,
                            std::vector<std::uint8_t> edits) {
  auto [sender, receiver] = applied_signal();
  std::lock_guard lock(registry.mutex);
  // An existing entry is kept as it is.
  auto it = registry.entries.try_emplace(webview_id, Pending{}).first;
  add_message_pair(it->second, MsgPair{std::move(edits), std::move(sender)});
  return std::move(receiver);
}

}  // namespace vexa_desktop::edits
