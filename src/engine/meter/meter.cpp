/*
 * Holds the owner's side of the meter thread: commands go in through a queue, and results come
 * back as copies of a view shared under a lock.
 */
#include "src/engine/meter/meter.hpp"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "src/logging/logging.hpp"

namespace engine::meter {
namespace {

const logging::Module log{"engine::meter"};

}  // namespace

std::unique_ptr<Meter> Meter::start(Params params) {
  auto [commands, received] = channel::queue<Cmd>();
  std::unique_ptr<Meter> m(new Meter(std::move(commands)));
  // No thread exists yet, so the view can be written without the lock; the same holds in the catch
  // block.
  m->snapshot_->value.status = "Opening input";
  m->snapshot_->value.running = true;
  try {
    m->thread_ =
        std::jthread([params = std::move(params), received = std::move(received), snapshot = m->snapshot_]() mutable {
          run(std::move(params), std::move(received), *snapshot);
        });
  } catch (const std::system_error& e) {
    // The queue's receiving end went with the thread that never started.
    log.error("spawn meter thread", {{"e", e.what()}});
    auto& view = m->snapshot_->value;
    view.status = fmt::format("Cannot start the meter: {}", e.what());
    view.warning = true;
    view.running = false;
    view.lost = true;
  }
  return m;
}

Meter::~Meter() {
  // Sent before any member goes. thread_ is declared last and so destroyed first, which joins
  // while the queue's sender and the view still exist.
  commands_.send(cmd::Stop{});
  // The jthread joins as it goes.
}

void Meter::send(Cmd command) { commands_.send(std::move(command)); }

wire::MeterSnapshot Meter::snapshot() const {
  std::lock_guard lock(snapshot_->lock);
  return snapshot_->value;
}

Ended::~Ended() {
  std::lock_guard lock(snapshot_.lock);
  auto& view = snapshot_.value;
  // An ordinary end has already cleared running, and its status must not be overwritten.
  if (!view.running) return;
  view.status = "Meter stopped";
  view.warning = true;
  view.running = false;
  view.lost = true;
}

}  // namespace engine::meter
