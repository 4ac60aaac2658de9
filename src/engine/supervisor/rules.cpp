/*
 * Picks what follows a child's end from its exit code, its run time and the pending requests,
 * without touching any process.
 */
#include "src/engine/supervisor/rules.hpp"

#include <algorithm>

namespace engine::supervisor {

Decision decide(std::optional<int> code, bool restart, bool quit) {
  // A quit beats a restart, and a restart needs exit code 0.
  if (code == 0 && restart && !quit) return {After::restart_now, {}};
  if (code == 0) return {After::end, "engine stopped"};
  if (code == 3) return {After::end, "another engine owns the port"};
  if (quit) return {After::end, "quit asked"};
  return {After::wait, {}};
}

seconds EngineBackoff::before_restart(steady_clock::duration ran) {
  if (ran > LONG_RUN) current_ = FIRST_BACKOFF;
  return current_;
}

void EngineBackoff::waited() { current_ = std::min(current_ * 2, LONGEST_BACKOFF); }

WebDelay web_delay(std::optional<int> code, steady_clock::duration ran, int b) {
  if (code == 3) return {WEB_PORT_RETRY, b, true};
  if (ran > LONG_RUN) return {FIRST_BACKOFF, 2, false};
  // From b = 1 the delays run 1, 2, 4, 8, 10, 10 seconds.
  return {seconds(b), std::min(b, 5) * 2, false};
}

}  // namespace engine::supervisor
