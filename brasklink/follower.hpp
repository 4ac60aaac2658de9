#pragma once
// The follower side of a Brask Link session: claim a session from a clock end, then keep it
// on one real-time thread, taking ticks and audio and sending the host's audio one clock
// period at a time, ahead of the clock by the lead the clock end asks for.
#include <atomic>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "aoip/sock.hpp"
#include "brasklink/pace.hpp"

namespace brasklink::follower {

inline constexpr std::uint32_t MIN_RATE = 8000;
inline constexpr std::uint32_t MAX_RATE = 384000;
inline constexpr std::uint16_t MAX_PERIOD = 8192;
inline constexpr std::int64_t CLAIM_LIMIT_NS = 2'000'000'000;
inline constexpr std::int64_t CLAIM_REPEAT_NS = 250'000'000;
inline constexpr std::int64_t FIRST_TICK_LIMIT_NS = 500'000'000;
inline constexpr std::int64_t RECEIVE_TIMEOUT_NS = 100'000'000;
inline constexpr std::int64_t SILENCE_NS = 3'000'000'000;
inline constexpr std::int64_t LONG_SILENCE_NS = 10'000'000'000;
inline constexpr std::int64_t WAKE_LIMIT_NS = 5'000'000;
inline constexpr std::int64_t RESEND_REPEAT_NS = 20'000'000;
inline constexpr std::uint32_t MAX_REJECTS = 7;
inline constexpr std::size_t RECEIVES_PER_PASS = 256;
inline constexpr int BLOCKS_PER_PASS = 4;
inline constexpr std::size_t CONVERSION_SAMPLES = 2250;

// How a session ended.
enum class End { Stopped, Bye, Silent, Broken };
std::string_view name(End e);

// A claimed session, moved into the thread that runs it.
struct Session {
  pace::Pace pace;
  aoip::sock::Endpoint clock_end;
  aoip::sock::Socket socket;  // with a 100 ms receive time-out
  std::uint32_t number = 0;
  std::uint32_t rate = 0;
  std::uint32_t tick_sequence = 0;
  std::uint64_t lead = 0;
  std::uint16_t period = 0;
  std::uint16_t block = 0;
  std::uint8_t to_clock = 0;
  std::uint8_t from = 0;
};

// What a session needs of its host. Called on the session's real-time thread: no
// allocation, no waiting.
class Hooks {
 public:
  virtual ~Hooks() = default;
  virtual bool stop_requested() const = 0;
  // Incoming audio of `from` interleaved channels, in order of position.
  virtual void captured(std::uint64_t position, std::span<const float> samples) = 0;
  // The incoming stream jumped forward by `frames`.
  virtual void skipped(std::uint64_t frames) = 0;
  // `frames` of the follower's own audio did not reach the clock end in time.
  virtual void lost(std::uint64_t frames) = 0;
  // Fills one zeroed block of `frames` frames of to_clock channels at `position`.
  virtual void render(std::uint64_t position, std::uint32_t frames, std::span<float> block) = 0;
  // The thread's real-time policy was set for `block` frames; whether the system took it.
  virtual void promote(std::uint32_t block, bool realtime) = 0;
};

// Claims a session from the clock end at `clock_end` and waits for its first tick; the error
// is the whole text the caller shows.
std::expected<Session, std::string> claim(aoip::sock::Endpoint clock_end, std::string_view holder,
                                          std::uint32_t to_clock, std::uint32_t rate, std::uint32_t nonce,
                                          const std::atomic<bool>& stop);

// Runs the session until it ends; sends Release on every end but Bye.
End run(Session session, Hooks& hooks);

}  // namespace brasklink::follower
