#pragma once
// Which page, if any, serves each webview id; batches wait here while none does.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "shell/applied.hpp"
#include "shell/batch_channel.hpp"

namespace vexa_desktop::edits {

struct Connected {
  BatchSender sender;
};
struct Pending {
  std::deque<MsgPair> queue;
};
using WebviewConnectionState = std::variant<Pending, Connected>;

// Connected: into the page's channel, dropped (cancelling its signal) when that page has gone;
// Pending: appended to the queue.
void add_message_pair(WebviewConnectionState& state, MsgPair pair);

// Every user changes it, so one plain mutex serves.
struct ConnectionRegistry {
  std::mutex mutex;
  std::map<std::uint32_t, WebviewConnectionState> entries;
};

// A page connection that ends gives its entry back. Only while the entry is still its own
// (connected to `channel`) does it become a queue, with the unacknowledged batch first; a
// connection that was superseded meanwhile leaves the newer registration, or the batches
// queued since, alone. Its unacknowledged batch then goes to the front of a waiting queue,
// or to the newer page.
void release_page(ConnectionRegistry& registry, std::uint32_t webview_id, const BatchReceiver* channel,
                  std::optional<MsgPair> in_flight);

// Hands one batch to the id's entry (made pending when missing); the receiver learns when the
// page has acknowledged it, or that it was cancelled.
AppliedReceiver queue_batch(ConnectionRegistry& registry, std::uint32_t webview_id,
                            std::vector<std::uint8_t> edits);

}  // namespace vexa_desktop::edits
