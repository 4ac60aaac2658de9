/*
 * Keeps a failure record per peer and a rate limit on log lines, both under one mutex. A failed
 * token raises the peer's count, enough of them set a time until which blocked() answers true, and
 * note() reports refusals separately from that count.
 */
#include "src/web/refusals.hpp"

#include <fmt/format.h>

#include "src/logging/logging.hpp"

namespace web {

namespace {
const logging::Module log{"web"};
}  // namespace

bool Refusals::blocked(const std::string& peer, Clock::time_point now) {
  const std::scoped_lock hold(lock_);
  // A lookup only: asking about an unknown peer adds no entry.
  const auto found = peers_.find(peer);
  return found != peers_.end() && now < found->second.blocked_until;
}

void Refusals::failed(const std::string& peer, Clock::time_point now) {
  const std::scoped_lock hold(lock_);
  if (peers_.size() >= MOST_PEERS && !peers_.contains(peer)) {
    std::erase_if(peers_, [&](const auto& entry) {
      return now - entry.second.first > FAILURE_WINDOW && now >= entry.second.blocked_until;
    });
    // A flood of distinct addresses forgets the oldest picture rather than growing.
    if (peers_.size() >= MOST_PEERS) peers_.clear();
  }
  Peer& p = peers_[peer];
  if (p.failures == 0 || now - p.first > FAILURE_WINDOW) {
    p.failures = 0;
    p.first = now;
  }
  // The tenth failure within 60 s of the first blocks; the zeroed count makes the next failure
  // open a new window.
  if (++p.failures >= FAILURES_BEFORE_BLOCK) {
    p.blocked_until = now + BLOCK_TIME;
    p.failures = 0;
  }
}

void Refusals::note(std::string_view what, Clock::time_point now) {
  std::uint64_t left_out = 0;
  {
    const std::scoped_lock hold(lock_);
    if (noted_ && now - last_note_ < REFUSAL_NOTE_PERIOD) {
      ++left_out_;
      return;
    }
    noted_ = true;
    last_note_ = now;
    left_out = std::exchange(left_out_, 0);
  }
  // Refusals at 0, 3, 7 and 12 s give two lines, the second saying 2 more.
  if (left_out == 0) {
    log.warn(fmt::format("web: refused {}", what));
  } else {
    log.warn(fmt::format("web: refused {} ({} more refusals not logged)", what, left_out));
  }
}

}  // namespace web
