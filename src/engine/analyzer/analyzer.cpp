/*
 * Owns the measurement thread and links it to its callers: commands travel in through a queue, and
 * results come back as copies of a snapshot read under its lock.
 */
#include "src/engine/analyzer/analyzer.hpp"

#include <atomic>
#include <system_error>
#include <utility>

namespace engine::analyzer {

std::expected<std::unique_ptr<Analyzer>, std::string> Analyzer::start(
    const settings::EngineSettings& settings, std::vector<float> cal) {
  auto [commands, received] = channel::queue<Cmd>();
  std::unique_ptr<Analyzer> a(new Analyzer(std::move(commands)));
  // No lock is taken here, because the thread that will share the snapshot does not exist yet.
  a->snapshot_->value.status = "Opening input";
  a->snapshot_->value.running = true;
  a->snapshot_->value.gate = settings.coherence_threshold;
  try {
    // The thread owns the receiving end of the queue and its own share of the snapshot.
    a->thread_ = std::jthread([params = Params::of(settings, std::move(cal)), received = std::move(received),
                               snapshot = a->snapshot_](std::stop_token stop) mutable {
      run(std::move(params), std::move(received), *snapshot, std::move(stop));
    });
  } catch (const std::system_error& e) { return std::unexpected(std::string(e.what())); }
  return a;
}

Analyzer::~Analyzer() {
  // After a failed start thread_ is empty and this does nothing. thread_ is the last member, so it
  // is joined before the snapshot and the sender go.
  thread_.request_stop();
  commands_.send(cmd::Stop{});
  // The jthread joins as it goes.
}

void Analyzer::send(Cmd command) { commands_.send(std::move(command)); }

wire::Snapshot Analyzer::snapshot() {
  std::lock_guard lock(snapshot_->lock);
  return snapshot_->value;
}

std::optional<wire::Snapshot> Analyzer::snapshot_since(std::uint64_t& seen) {
  std::lock_guard lock(snapshot_->lock);
  if (snapshot_->version == seen) return std::nullopt;
  seen = snapshot_->version;
  return snapshot_->value;
}

std::uint64_t fresh_version() {
  // Counting starts at 1, so a reader whose `seen` is 0 gets a snapshot on its first call.
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace engine::analyzer
