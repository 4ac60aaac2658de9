#pragma once
// The window request queue: every call site queues requests; the one connection task (or
// its live session) takes them in order.
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "src/proto/command.hpp"
#include "vdom/channel.hpp"

namespace ui::link {

// How a Stop ended: the engine closed after the Shutdown line (or the wait for it ran out),
// or the text "unconfirmed" when the Shutdown line could not be written.
using StopResult = std::expected<void, std::string>;
inline constexpr const char* UNCONFIRMED = "unconfirmed";

namespace req {
// Written as one line by a live session; dropped while none runs, and the user told so.
struct Command {
  proto::Command command;
};
// Start the engine when it is stopped; a live session ignores it.
struct Start {};
// Shut the engine down, then fire `done`.
struct Stop {
  std::optional<vdom::OneShotSender<StopResult>> done;
  void fire(StopResult result) {
    if (done) done->send(std::move(result));
    done.reset();
  }
};
// Shut the engine down, then start this build's.
struct Restart {};
}  // namespace req

using Req = std::variant<req::Command, req::Start, req::Stop, req::Restart>;

// A Stop or Restart taken while no connection was up, for the next one.
using Pending = std::variant<req::Stop, req::Restart>;

using RequestSender = vdom::QueueSender<Req>;
using RequestReceiver = vdom::QueueReceiver<Req>;

// Queues the item from any thread without blocking; dropped while there is no queue.
void request(Req req);

// Puts the queue's sending end into the process-wide slot: false, and the new end dropped,
// when the slot already holds one.
bool fill_request_slot(RequestSender sender);
// Empties the slot, for the window whose queue is ending.
void empty_request_slot();

}  // namespace ui::link
