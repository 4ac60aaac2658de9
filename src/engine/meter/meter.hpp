#pragma once
// The sound-level meter: one thread "meter" that reads one microphone channel of a local
// audio interface, commanded through a queue and read through the latest view it overwrites
// after every pass.
//
//   auto meter = engine::meter::Meter::start(params);
//   meter->send(engine::meter::cmd::Reset{});
//   engine::wire::MeterSnapshot now = meter->snapshot();
//   meter.reset();  // stops and joins the thread
#include <memory>
#include <mutex>
#include <thread>

#include "src/engine/meter/commands.hpp"
#include "src/engine/meter/params.hpp"
#include "src/engine/wire/meter_snapshot.hpp"

namespace engine::meter {

// The latest view; the thread moves finished values in under the lock.
struct SharedSnapshot {
  std::mutex lock;
  wire::MeterSnapshot value;
};

class Meter {
 public:
  // Starts the thread. When it cannot be started the meter's view says so ("Cannot start the
  // meter: {}", a warning, lost) so the engine may try again later.
  static std::unique_ptr<Meter> start(Params params);

  // Stops the thread and waits for it.
  ~Meter();
  Meter(const Meter&) = delete;
  Meter& operator=(const Meter&) = delete;

  // Dropped without a word once the thread has ended.
  void send(Cmd command);

  wire::MeterSnapshot snapshot() const;

 private:
  explicit Meter(Commands::Sender commands) : commands_(std::move(commands)) {}

  Commands::Sender commands_;
  std::shared_ptr<SharedSnapshot> snapshot_ = std::make_shared<SharedSnapshot>();
  std::jthread thread_;
};

// Held by the thread for its whole life: if it is released while the view still says
// running, the thread ended by a fault, and the view says "Meter stopped".
class Ended {
 public:
  explicit Ended(SharedSnapshot& snapshot) : snapshot_(snapshot) {}
  ~Ended();
  Ended(const Ended&) = delete;
  Ended& operator=(const Ended&) = delete;

 private:
  SharedSnapshot& snapshot_;
};

// The thread body: opens the input, meters until Stop or the input's loss, and leaves its
// final status in the view.
void run(Params params, Commands::Receiver commands, SharedSnapshot& snapshot);

}  // namespace engine::meter
