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
  pending_mic_.reserve(s_.rate);
  pending_ref_.reserve(s_.rate);
  tap_.assign(tap_mask_ + 1, 0.0f);
}

bool LinkHooks::stop_requested() const { return s_.shared.stop->load(std::memory_order_relaxed); }

// Saturating: a counter that reached its top stays there rather than reading as no gap.
void LinkHooks::add_gap(std::uint64_t frames) {
  auto& gap = s_.shared.capture->gap;
  auto seen = gap.load(std::memory_order_relaxed);
  while (!gap.compare_exchange_weak(seen, sat_add(seen, frames), std::memory_order_relaxed)) {}
}

void LinkHooks::drop_pending() {
  pending_mic_.clear();
  pending_ref_.clear();
}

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
  std::uint64_t lost = 0;
  float mic_peak = 0.0f, ref_peak = 0.0f;
  for (std::uint64_t f = first; f < frames; ++f) {
    if (pending_mic_.size() >= s_.rate) {
      ++lost;
      continue;
    }
    const float* frame = samples.data() + f * from;
    float mic = frame[s_.mic_channel];
    float ref = s_.ref_channel ? frame[*s_.ref_channel] : tap_[(position + f) & tap_mask_];
    if (!std::isfinite(mic)) mic = 0.0f;
    if (!std::isfinite(ref)) ref = 0.0f;
    pending_mic_.push_back(mic);
    pending_ref_.push_back(ref);
    mic_peak = std::max(mic_peak, std::fabs(mic));
    if (s_.ref_channel) ref_peak = std::max(ref_peak, std::fabs(ref));
  }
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
  record.mic.insert(record.mic.end(), pending_mic_.begin(), pending_mic_.end());
  record.reference.insert(record.reference.end(), pending_ref_.begin(), pending_ref_.end());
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
  const std::uint64_t outs = s_.shared.outs->load(std::memory_order_relaxed);
  const std::size_t ch = s_.to_clock;
  for (std::uint32_t f = 0; f < frames; ++f) {
    const float v = generator_.next();
    tap_[(position + f) & tap_mask_] = v;
    for (std::size_t c = 0; c < ch && (f + 1) * ch <= block.size(); ++c)
      block[f * ch + c] = c < 64 && (outs >> c) & 1 ? v : 0.0f;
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
