#pragma once
// The requests that reach the engine thread: the only way into the engine's state.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "channel/broadcast.hpp"
#include "channel/oneshot.hpp"
#include "channel/queue.hpp"
#include "src/engine/trace/setup.hpp"
#include "src/engine/trace/trace.hpp"
#include "src/engine/wire/audio_device.hpp"
#include "src/proto/command.hpp"
#include "src/proto/delta.hpp"
#include "src/proto/frames.hpp"
#include "src/proto/project.hpp"
#include "src/proto/state.hpp"

namespace engine::owner {

// The command a change answers: the connection and the command's line number on it.
struct Target {
  std::uint64_t connection = 0;
  std::uint32_t line = 0;
  friend bool operator==(const Target&, const Target&) = default;
};

// One entry of the change broadcast: no target means every client. The delta and its line,
// acknowledging nothing, are made once and shared by every receiver; a connection that
// acknowledges with it writes the line with its own `ack`. An entry for its target alone
// (an answer that changed nothing for anyone else) is not sent to the other connections.
struct Change {
  std::optional<Target> target;
  std::shared_ptr<const proto::Delta> delta;
  std::shared_ptr<const std::expected<std::string, std::string>> line;
  bool target_alone = false;
};
using Changes = channel::Broadcast<Change>;

// The change of `delta` for `target`, its line made.
Change make_change(const std::optional<Target>& target, proto::Delta delta, bool target_alone = false);

// A trace's response re-windowed off the engine thread.
struct WindowedTrace {
  std::uint32_t id = 0;
  bool flipped = false;  // the trace's polarity when windowing began
  std::vector<trace::Complex> bins;
};

// A loaded session after its repairs, ready to install.
struct Prepared {
  proto::Project project;
  trace::Setup setup;
};

namespace req {
struct Command {
  std::optional<Target> target;  // none: the stop signal
  proto::Command command;
};
struct Devices {
  wire::DeviceGroups inputs;
  wire::DeviceGroups outputs;
};
struct Subscribe {
  channel::OneShot<std::pair<proto::State, Changes::Receiver>>::Sender reply;
};
struct Windowed {
  std::vector<WindowedTrace> traces;
  std::uint64_t generation = 0;
};
struct Prepared {
  std::string name;  // the opened project's file name; empty for a recovered one
  bool dirty = false;
  std::variant<owner::Prepared, std::string> result;
  std::uint64_t generation = 0;
  std::optional<Target> target;  // the command that asked, answered on failure
};
struct Saved {
  std::string name;
  std::uint64_t revision = 0;
  std::uint64_t file_generation = 0;
  std::optional<std::string> error;  // none: written
  bool autosave = false;
  std::optional<Target> target;  // the command that asked, answered on failure
};
}  // namespace req

using Req =
    std::variant<req::Command, req::Devices, req::Subscribe, req::Windowed, req::Prepared, req::Saved>;
using Requests = channel::Queue<Req>;

// Capacity of the change broadcast, in changes and in the bytes of their lines: a client that
// falls further behind gets the State again rather than holding the engine's memory.
inline constexpr std::size_t CHANGES_CAPACITY = 256;
inline constexpr std::size_t CHANGES_BYTES = 8u << 20;

}  // namespace engine::owner
