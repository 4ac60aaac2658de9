#pragma once
// The live session on one engine connection, and the waits on a connection that the session
// and the connection task share: the another-build wait, the shut-down step and the wait for
// close.
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "src/proto/command.hpp"
#include "src/proto/to_ui.hpp"
#include "src/ui/link/connect.hpp"
#include "src/ui/link/mirror.hpp"
#include "src/ui/link/reader.hpp"
#include "src/ui/link/request.hpp"
#include "vdom/clock.hpp"
#include "vdom/task.hpp"

namespace ui::link {

// How a live session or an another-build wait ended.
enum class Ended {
  closed,           // the engine closed the connection, or the request queue lost every sender
  stopped,          // a Stop was carried out
  engine_stopping,  // the engine announced that it stops
  restart,          // a Restart was carried out: the caller starts this build's engine
};

using SessionResult = std::expected<Ended, std::error_code>;

// The commands written on one connection. The numbers are the engine's line numbers there.
struct Sent {
  std::uint32_t seq = 0;                         // the last command's number, 0 before the first
  std::uint32_t last_settings = 0;               // the last SetSettings' number, 0 for none
  std::map<std::string, std::uint32_t> sources;  // per strip name, its last Edit::Source's number

  // Writes the command as the next numbered line. A command that cannot be encoded, or
  // whose line is over the line limit, is refused before it takes a number: false, logged.
  vdom::Task<std::expected<bool, std::error_code>> write(const SharedStream& stream, proto::Command command);

  // Whether the delta with `ack` echoes a command older than the last of its kind written.
  bool stale(std::uint32_t ack, const proto::Delta& delta) const;
};

// Applies one engine message other than Delta::Stopping to the mirror: stale echoes dropped,
// frames to the channel, the rest to the State copy and the observable values.
void take_message(const Engine& mirror, const FramesSender& frames, const Sent& sent, proto::ToUi message);

// Runs the connection until it ends; `carried` is emptied at the start.
vdom::Task<SessionResult> session(greeted::Ready connection, Engine mirror, FramesSender frames,
                                  RequestReceiver& queue, std::optional<Pending>& carried, bool first);

// Holds a connection to an engine this window cannot use until a request or the engine ends it.
vdom::Task<SessionResult> incompatible(std::unique_ptr<Reader> reader, SharedStream stream, Engine mirror,
                                       FramesSender frames, RequestReceiver& queue,
                                       std::optional<Pending>& carried, std::string detail,
                                       bool engine_newer);

// Writes Shutdown, then waits up to 6 s for the engine to close; the write's error otherwise.
vdom::Task<std::expected<void, std::error_code>> shut_down(const SharedStream& stream, Reader& reader);

// Discards what arrives until the engine closes, a read fails or `limit` passes.
vdom::Task<void> until_closed(Reader& reader, vdom::Duration limit);

}  // namespace ui::link
