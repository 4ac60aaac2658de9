#include "src/engine/link/hooks.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>

#include "src/logging/logging.hpp"

namespace engine::link {
namespace {

const logging::Module log{"engine::link"};

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > U64_MAX - b ? U64_MAX : a + b; }

}  // namespace

LinkHooks::LinkHooks(LinkSetup setup)
    : s_(std::move(setup)),
      tap_mask_(std::bit_ceil(4 * std::uint64_t(std::max<std::uint32_t>(s_.rate, 1))) - 1),
      generator_(engine::generator::Generator::start(float(s_.rate), s_.params)),
      seen_(s_.params),
      backlog_(std::size_t(s_.rate) * engine::capture::backlog_seconds),
      half_second_(s_.rate / 2) {
  pending_mic_.assign(s_.rate, 0.0f);
  pending_ref_.assign(s_.rate, 0.0f);
  tap_.assign(tap_mask_ + 1, 0.0f);
}

bool LinkHooks::stop_requested() const { return s_.shared.stop->load(std::memory_order_relaxed); }

// Saturating: a counter that reached its top stays there rather than reading as no gap.
void LinkHooks::add_gap(std::uint64_t frames) {
  auto& gap = s_.shared.capture->gap;
  auto seen = gap.load(std::memory_order_relaxed);
  while (!gap.compare_exchange_weak(seen, sat_add(seen, frames), std::memory_order_relaxed)) {}
}

void LinkHooks::drop_pending() { pending_ = 0; }

void LinkHooks::captured(std::uint64_t position, std::span<const float> samples) {
  const std::size_t from = std::max<std::size_t>(s_.from, 1);
  std::uint64_t frames = samples.size() / from;
  if (expected_ && *expected_ != position) {
    add_gap(position > *expected_ ? position - *expected_ : *expected_ - position);
    drop_pending();
  }
  expected_ = sat_add(position, frames);

  std::uint64_t first = 0;
  if (position < start_) {
    first = std::min(start_ - position, frames);
    add_gap(first);
    drop_pending();
  }
  // Input for a position not yet sent has no reference: the tap there still holds an older
  // lap. A follower running late (a stalled thread, a clock estimate behind the device's)
  // hears such input; it is a gap, never paired with a stale signal.
  if (!s_.ref_channel && tap_written_ && first < frames && sat_add(position, frames) > tap_next_) {
    add_gap(frames - first);
    drop_pending();
    first = frames;
  }
  // Past the pending lists' one second frames are lost; those that fit are taken in one pass.
  const std::uint64_t room = s_.rate > pending_ ? s_.rate - pending_ : 0;
  const std::uint64_t take = std::min(frames - first, room);
  const std::uint64_t lost = frames - first - take;
  const auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
  float* mic = pending_mic_.data() + pending_;
  float* ref = pending_ref_.data() + pending_;
  const float* frame = samples.data() + first * from;
  float mic_peak = 0.0f, ref_peak = 0.0f;
  if (s_.ref_channel) {
    for (std::uint64_t i = 0; i < take; ++i, frame += from) {
      mic[i] = finite(frame[s_.mic_channel]);
      ref[i] = finite(frame[*s_.ref_channel]);
      mic_peak = std::max(mic_peak, std::fabs(mic[i]));
      ref_peak = std::max(ref_peak, std::fabs(ref[i]));
    }
  } else {
    for (std::uint64_t i = 0; i < take; ++i, frame += from) {
      mic[i] = finite(frame[s_.mic_channel]);
      ref[i] = finite(tap_[(position + first + i) & tap_mask_]);
      mic_peak = std::max(mic_peak, std::fabs(mic[i]));
    }
  }
  pending_ += take;
  if (lost) {
    add_gap(lost);
    drop_pending();
  }
  auto& record = *s_.shared.capture;
  engine::capture::raise_peak(record.mic_peak, mic_peak);
  engine::capture::raise_peak(record.ref_peak, ref_peak);

  std::unique_lock lock(record.lock, std::try_to_lock);
  if (!lock) return;  // the consumer is taking; the samples wait for the next block
  if (record.mic.size() > backlog_) {
    add_gap(record.mic.size());
    record.mic.clear();
    record.reference.clear();
  }
  record.mic.insert(record.mic.end(), pending_mic_.begin(), pending_mic_.begin() + pending_);
  record.reference.insert(record.reference.end(), pending_ref_.begin(), pending_ref_.begin() + pending_);
  drop_pending();
}

void LinkHooks::skipped(std::uint64_t frames) {
  add_gap(frames);
  drop_pending();
  if (expected_) expected_ = sat_add(*expected_, frames);
}

void LinkHooks::lost(std::uint64_t frames) {
  add_gap(frames);
  drop_pending();
  if (tap_written_) start_ = std::max(start_, sat_add(tap_next_, half_second_));
}

void LinkHooks::render(std::uint64_t position, std::uint32_t frames, std::span<float> block) {
  {
    std::unique_lock lock(s_.shared.params->lock, std::try_to_lock);
    if (lock && s_.shared.params->params != seen_) {
      seen_ = s_.shared.params->params;
      generator_.take(seen_);
    }
  }
  if (tap_written_ && tap_next_ < position) {
    const std::uint64_t n = std::min(position - tap_next_, tap_mask_ + 1);
    for (std::uint64_t i = 0; i < n; ++i) tap_[(tap_next_ + i) & tap_mask_] = 0.0f;
    start_ = std::max(start_, sat_add(position, half_second_));
  }
  // The generator writes the signal straight into the tap, a run at a time up to the ring's
  // end; the block's channels are then filled from there.
  for (std::uint64_t done = 0; done < frames;) {
    const std::uint64_t at = (position + done) & tap_mask_;
    const std::uint64_t n = std::min<std::uint64_t>(frames - done, tap_mask_ + 1 - at);
    generator_.render(tap_.data() + at, n);
    done += n;
  }
  const std::uint64_t outs = s_.shared.outs->load(std::memory_order_relaxed);
  const std::size_t ch = s_.to_clock;
  const std::size_t whole = ch ? std::min<std::size_t>(frames, block.size() / ch) : 0;
  for (std::size_t f = 0; f < whole; ++f) {
    const float v = tap_[(position + f) & tap_mask_];
    for (std::size_t c = 0; c < ch; ++c) block[f * ch + c] = c < 64 && (outs >> c) & 1 ? v : 0.0f;
  }
  tap_written_ = true;
  tap_next_ = sat_add(position, frames);
}

void LinkHooks::promote(std::uint32_t block, bool realtime) {
  if (promoted_) return;
  promoted_ = true;
  log.info("Brask Link follower thread promoted", {{"period", block}, {"realtime", realtime}});
}

}  // namespace engine::link
