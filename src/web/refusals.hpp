#pragma once
// Refused browsers: peers that keep presenting a wrong pairing token are turned away for a
// while, and refusals reach the log at a bounded pace.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "src/web/bucket.hpp"

namespace web {

using namespace std::chrono_literals;

inline constexpr int FAILURES_BEFORE_BLOCK = 10;
inline constexpr auto FAILURE_WINDOW = 60s;
inline constexpr auto BLOCK_TIME = 60s;
inline constexpr auto REFUSAL_NOTE_PERIOD = 10s;

class Refusals {
 public:
  // Whether `peer` is turned away now for its earlier failures.
  bool blocked(const std::string& peer, Clock::time_point now);
  // Counts a wrong or missing token from `peer`.
  void failed(const std::string& peer, Clock::time_point now);
  // Logs `what` unless a refusal was logged less than 10 s ago; the next line logged counts
  // the refusals left out meanwhile.
  void note(std::string_view what, Clock::time_point now);

 private:
  struct Peer {
    int failures = 0;
    Clock::time_point first{};
    Clock::time_point blocked_until{};
  };
  static constexpr std::size_t MOST_PEERS = 4096;

  std::mutex lock_;
  std::unordered_map<std::string, Peer> peers_;
  Clock::time_point last_note_{};
  bool noted_ = false;
  std::uint64_t left_out_ = 0;
};

}  // namespace web
