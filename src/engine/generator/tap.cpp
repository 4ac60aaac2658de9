/*
 * Passes rendered samples to the analyzer without making the audio thread wait.
 */
#include "src/engine/generator/tap.hpp"

namespace engine::generator {

void flush_tap(Tap& tap, std::vector<float>& pending, std::size_t cap, std::atomic<std::uint64_t>& dropped) {
  std::unique_lock lock(tap.lock, std::try_to_lock);
  if (!lock.owns_lock()) return;
  // Checked before the insert, so the tap can exceed `cap` by one `pending`.
  if (tap.samples.size() > cap) {
    dropped.fetch_add(tap.samples.size(), std::memory_order_relaxed);
    tap.samples.clear();
  }
  tap.samples.insert(tap.samples.end(), pending.begin(), pending.end());
  pending.clear();
}

}  // namespace engine::generator
