#pragma once
// Turns the process into a running engine: preferences, channels, the project writer, device
// watching and the thread "engine" that owns the state from then on.
#include <atomic>
#include <memory>
#include <thread>

#include "src/engine/owner/devices.hpp"
#include "src/engine/owner/owner.hpp"
#include "src/engine/owner/req.hpp"

namespace engine::owner {

struct Engine {
  Requests::Sender requests;
  Frames::Receiver frames;
  std::unique_ptr<DeviceWatching> watching;
  // Set when the engine thread ended by a failure rather than by shutdown.
  std::shared_ptr<std::atomic<bool>> failed;
  // Last, so it ends first: a stop request asks the engine to shut down as Shutdown does,
  // and the destructor waits for that.
  std::jthread thread;
};

// Called once per engine process. A thread the engine cannot do without that cannot be
// started is fatal (the text names it); everything else carries on.
Engine spawn();

}  // namespace engine::owner
