#pragma once
// The live transfer-function measurement: one thread per run, commanded through a queue,
// read through the latest snapshot it overwrites after every pass.
//
//   auto run = engine::analyzer::Analyzer::start(settings, engine::miccal::load(settings.mic_cal_path));
//   (*run)->send(engine::analyzer::cmd::ClearAccumulated{});
//   engine::wire::Snapshot now = (*run)->snapshot();
//   run->reset();  // stops and joins the thread
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "src/engine/analyzer/commands.hpp"
#include "src/engine/analyzer/params.hpp"
#include "src/engine/settings/engine_settings.hpp"
#include "src/engine/wire/snapshot.hpp"

namespace engine::analyzer {

// A stamp no snapshot of this process has carried before, so a reader can tell one run's
// snapshot from another's as well as from its own earlier ones.
std::uint64_t fresh_version();

// The latest view of a run; the thread moves finished values in under the lock and stamps
// each change with a fresh version.
struct SharedSnapshot {
  std::mutex lock;
  wire::Snapshot value;
  std::uint64_t version = fresh_version();
};

// Applies a change to the snapshot under its lock.
template <class Change>
void set(SharedSnapshot& shared, Change&& change) {
  std::lock_guard lock(shared.lock);
  change(shared.value);
  shared.version = fresh_version();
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
  // The snapshot when its version differs from `seen`, which then becomes its version; none
  // when nothing changed since.
  std::optional<wire::Snapshot> snapshot_since(std::uint64_t& seen);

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
