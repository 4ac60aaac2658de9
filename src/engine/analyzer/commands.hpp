#pragma once
// The messages the engine sends a running analyzer, and the queue that carries them.
#include <cstdint>
#include <future>
#include <string>
#include <variant>
#include <vector>

#include "channel/queue.hpp"
#include "src/engine/trace/trace.hpp"
#include "src/engine/wire/signal.hpp"

namespace engine::analyzer {

namespace cmd {
struct FindDelay {};
struct CancelFind {};
struct Generator {
  float sine_hz = 1000;
  float sweep_secs = 4;
  float gen_db = -20;
  wire::Signal signal = wire::Signal::Off;
};
struct Outputs {
  std::vector<std::uint64_t> channels;
};
struct SetDelay {
  std::uint64_t samples = 0;
};
struct Accumulate {
  bool on = false;
};
struct ClearAccumulated {};
struct Cycles {
  float cycles = 0;
};
// Capture a trace of the measurement; the reply is dropped when nobody waits any more.
struct Snap {
  std::promise<trace::Trace> reply;
  std::string name;
};
struct Stop {};
}  // namespace cmd

using Cmd = std::variant<cmd::FindDelay, cmd::CancelFind, cmd::Generator, cmd::Outputs, cmd::SetDelay,
                         cmd::Accumulate, cmd::ClearAccumulated, cmd::Cycles, cmd::Snap, cmd::Stop>;

// Unbounded, one receiver. Once the receiver has finished, commands are dropped on sending
// (a Snap's waiting reader then learns at once that no trace comes).
using Commands = channel::Queue<Cmd>;

}  // namespace engine::analyzer
