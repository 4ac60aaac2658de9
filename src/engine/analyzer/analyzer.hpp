#pragma once
// The live transfer-function measurement: one thread per run, commanded through a queue,
// read through the latest snapshot it overwrites after every pass.
//
//   auto run = engine::analyzer::Analyzer::start(settings, engine::miccal::load(settings.mic_cal_path));
//   (*run)->send(engine::analyzer::cmd::ClearAccumulated{});
//   engine::wire::Snapshot now = (*run)->snapshot();
//   run->reset();  // stops and joins the thread
#include <expected>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "src/engine/analyzer/commands.hpp"
#include "src/engine/analyzer/params.hpp"
#include "src/engine/settings/engine_settings.hpp"
#include "src/engine/wire/snapshot.hpp"

namespace engine::analyzer {

// The latest view of a run; the thread moves finished values in under the lock.
struct SharedSnapshot {
  std::mutex lock;
  wire::Snapshot value;
};

// Applies a change to the snapshot under its lock.
template <class Change>
void set(SharedSnapshot& shared, Change&& change) {
  std::lock_guard lock(shared.lock);
  change(shared.value);
}

class Analyzer {
 public:
  // Starts the thread "analyzer" for a run of these settings with this calibration; fails
  // only when the thread cannot be started.
  static std::expected<std::unique_ptr<Analyzer>, std::string> start(const settings::EngineSettings& settings,
                                                                     std::vector<float> cal);

  // Stops the run and waits for its thread.
  ~Analyzer();
  Analyzer(const Analyzer&) = delete;
  Analyzer& operator=(const Analyzer&) = delete;

  // Dropped without a word once the run has ended.
  void send(Cmd command);

  wire::Snapshot snapshot();

 private:
  explicit Analyzer(Commands::Sender commands) : commands_(std::move(commands)) {}

  Commands::Sender commands_;
  std::shared_ptr<SharedSnapshot> snapshot_ = std::make_shared<SharedSnapshot>();
  std::jthread thread_;  // its stop token is the run's stop flag
};

// The thread body: opens the devices, then runs passes until Stop or the run's end; writes
// the final status into the snapshot. Commands sent after the run has ended are dropped.
void run(Params params, Commands::Receiver commands, SharedSnapshot& snapshot, std::stop_token stop);

}  // namespace engine::analyzer
