#pragma once
// The follower's audio datagrams: numbered, written, sent (twice to a clock end on another
// machine) and kept for two seconds so that what the clock end missed can be sent again.
#include <cstdint>
#include <span>
#include <vector>

#include "aoip/sock.hpp"
#include "brasklink/wire.hpp"

namespace brasklink::history {

inline constexpr std::size_t MAX_SAMPLE_BYTES = 1360;  // keeps a datagram within 1,400 bytes

class Sender {
 public:
  // For `channels` (at least 1) to the clock end at `to`, with at least `history_frames`
  // kept. Allocates everything it will use.
  Sender(const aoip::sock::Socket& socket, aoip::sock::Endpoint to, std::uint8_t channels,
         std::uint32_t session, std::uint64_t history_frames);

  // Sends one audio datagram of `frames` frames (`samples` empty with FLAG_SILENT).
  void packet(std::uint64_t position, std::uint16_t frames, std::span<const float> samples,
              std::uint16_t flags, std::uint32_t tick_sequence);

  // Keeps one block of outgoing frames starting at `first`.
  void record(std::uint64_t first, std::span<const float> block);

  // Sends again what the history holds of [from, to), no older than the cursor end less one
  // period and the lead, at most `budget` frames; the frames sent.
  std::uint64_t resend(std::uint64_t from, std::uint64_t to, std::uint64_t cursor_end, std::uint64_t period,
                       std::uint64_t lead, std::uint64_t budget, std::uint32_t tick_sequence);

  std::size_t channels() const { return channels_; }
  std::size_t frames_per_datagram() const { return per_datagram_; }
  std::uint64_t ring_frames() const { return mask_ + 1; }
  std::uint64_t held_first() const { return held_first_; }
  std::uint64_t held_end() const { return held_end_; }
  bool duplicate() const { return duplicate_; }

 private:
  void deliver(std::span<const std::uint8_t> datagram) const;

  const aoip::sock::Socket& socket_;
  aoip::sock::Endpoint to_;
  std::size_t channels_;
  std::uint32_t session_;
  std::uint32_t sequence_ = 0;
  std::size_t per_datagram_;
  std::vector<float> ring_;
  std::uint64_t mask_;
  std::uint64_t held_first_ = 0;
  std::uint64_t held_end_ = 0;
  std::vector<float> scratch_;
  std::vector<std::uint8_t> datagram_;
  bool duplicate_;
  bool connected_;  // the socket is tied to `to_`: datagrams go without an address
};

}  // namespace brasklink::history
