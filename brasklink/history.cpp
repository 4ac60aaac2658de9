/*
 * Sends audio packets and keeps the latest frames in a ring, so that ranges the receiver missed
 * can be sent again. The caller records a block and cuts it into packets itself; resend() reads
 * the ring and goes through the same packet(). First sends and resends share the sequence counter
 * and the datagram buffer without a lock, so calls must not overlap.
 */
#include "brasklink/history.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace brasklink::history {

// The peer is read once, so a socket connected later would still be sent to by address. Off
// loopback, each packet goes out twice.
Sender::Sender(const aoip::sock::Socket& socket, aoip::sock::Endpoint to, std::uint8_t channels,
               std::uint32_t session, std::uint64_t history_frames)
    : socket_(socket),
      to_(to),
      channels_(std::max<std::size_t>(channels, 1)),
      session_(session),
      per_datagram_(MAX_SAMPLE_BYTES / (4 * channels_)),
      duplicate_(!aoip::sock::is_loopback(to)),
      connected_(aoip::sock::peer(socket) == to) {
  // A power of two lets a mask replace the modulo: 96000 frames become 131072, with mask 131071.
  const std::uint64_t frames = std::bit_ceil(std::max<std::uint64_t>(per_datagram_, history_frames));
  mask_ = frames - 1;
  ring_.assign(frames * channels_, 0.0f);
  scratch_.assign(per_datagram_ * channels_, 0.0f);
  datagram_.assign(wire::AUDIO_HEADER + 4 * per_datagram_ * channels_, 0);
}

void Sender::packet(std::uint64_t position, std::uint16_t frames, std::span<const float> samples,
                    std::uint16_t flags, std::uint32_t tick_sequence) {
  const bool silent = flags & wire::FLAG_SILENT;
  const std::size_t bytes = silent ? 0 : samples.size() * 4;
  // Only an all-zero block may be longer than one datagram's worth, and it carries no payload.
  if (datagram_.size() < wire::AUDIO_HEADER + bytes) datagram_.resize(wire::AUDIO_HEADER + bytes);
  // The counter moves once per call, so the copy below repeats the number, while a later resend of
  // the same frames gets a new one.
  wire::Audio a{std::uint8_t(channels_), session_, sequence_++, position, frames, flags, tick_sequence, {}};
  wire::write_audio_header(std::span(datagram_).first<wire::AUDIO_HEADER>(), a);
  if (bytes) std::memcpy(datagram_.data() + wire::AUDIO_HEADER, samples.data(), bytes);  // little-endian host
  const auto out = std::span<const std::uint8_t>(datagram_).first(wire::AUDIO_HEADER + bytes);
  deliver(out);
  if (duplicate_) {
    a.flags = flags | wire::FLAG_COPY;
    wire::write_audio_header(std::span(datagram_).first<wire::AUDIO_HEADER>(), a);
    deliver(out);
  }
}

void Sender::deliver(std::span<const std::uint8_t> datagram) const {
  if (connected_)
    (void)aoip::sock::send(socket_, datagram);
  else
    (void)aoip::sock::send_to(socket_, datagram, to_);
}

void Sender::record(std::uint64_t first, std::span<const float> block) {
  const std::uint64_t frames = block.size() / channels_;
  // The ring holds one unbroken range. A block that does not continue it starts the range afresh.
  if (first != held_end_) held_first_ = held_end_ = first;
  for (std::uint64_t f = 0; f < frames; ++f)
    std::copy_n(block.data() + f * channels_, channels_, ring_.data() + ((first + f) & mask_) * channels_);
  held_end_ = first + frames;
  const std::uint64_t ring = mask_ + 1;
  // The oldest frames have been overwritten. The test keeps the subtraction from wrapping early
  // on.
  if (held_end_ >= ring) held_first_ = std::max(held_first_, held_end_ - ring);
}

std::uint64_t Sender::resend(std::uint64_t from, std::uint64_t to, std::uint64_t cursor_end,
                             std::uint64_t period, std::uint64_t lead, std::uint64_t budget,
                             std::uint32_t tick_sequence) {
  const std::uint64_t back = period + lead;
  // Frames further back than a period plus the lead are not sent again. With cursor_end 10000,
  // period 480 and lead 960, oldest is 8560, so a request for 8000 to 9000 sends 440 frames from
  // 8560.
  const std::uint64_t oldest = cursor_end > back ? cursor_end - back : 0;
  const std::uint64_t a = std::max({from, held_first_, oldest});
  // ~a is the distance from a to the largest position, so adding the budget cannot overflow.
  const std::uint64_t b = std::min({to, cursor_end, held_end_, a + std::min(budget, ~a)});
  if (a >= b || budget == 0) return 0;
  for (std::uint64_t p = a; p < b;) {
    const std::uint64_t n = std::min<std::uint64_t>(per_datagram_, b - p);
    bool zero = true;
    for (std::uint64_t f = 0; f < n; ++f) {
      const float* src = ring_.data() + ((p + f) & mask_) * channels_;
      std::copy_n(src, channels_, scratch_.data() + f * channels_);
      zero = zero && std::all_of(src, src + channels_, [](float s) { return s == 0.0f; });
    }
    if (zero)
      packet(p, std::uint16_t(n), {}, wire::FLAG_SILENT, tick_sequence);
    else
      packet(p, std::uint16_t(n), std::span(scratch_).first(n * channels_), 0, tick_sequence);
    p += n;
  }
  // The caller takes this count off its budget; 0 means nothing was sent.
  return b - a;
}

}  // namespace brasklink::history
