/*
 * Reduces a live snapshot to a key that can be compared with ==. Discrete fields are copied as
 * they are and most measured ones go through rounded_key, so the comparison works on integers,
 * where a NaN level still equals itself. Arrivals are the exception and are compared bit for bit.
 */
#include "src/ui/main_window/plot/live_keys.hpp"

#include <bit>
#include <cmath>
#include <limits>

namespace ui::main_window {

std::int32_t rounded_key(double v) {
  constexpr auto lo = std::numeric_limits<std::int32_t>::min();
  constexpr auto hi = std::numeric_limits<std::int32_t>::max();
  // NaN has to leave first: both range tests below are false for it, and casting it to an integer
  // is undefined.
  if (std::isnan(v)) return lo;
  const double r = std::round(v);
  // Compared as doubles before the cast, so the cast only sees values that fit; infinities end at
  // lo or hi.
  if (r <= lo) return lo;
  if (r >= hi) return hi;
  return static_cast<std::int32_t>(r);
}

UiKey ui_key(const engine::wire::Snapshot& s) {
  // ir_ms is cut to whole milliseconds rather than rounded, so 12.9 gives 12, while a quality of
  // 0.84 gives 8.
  UiKey k{
      .found_delay = s.found_delay,
      .status = s.status,
      .arrivals = {},
      .ir_ms = std::isnan(s.ir_ms) ? std::numeric_limits<std::int32_t>::min() : rounded_key(std::trunc(s.ir_ms)),
      .delay_samples = s.delay_samples,
      .mic_db = rounded_key(s.mic_db),
      .ref_db = rounded_key(s.ref_db),
      .sample_rate = s.sample_rate,
      .quality = rounded_key(double(s.found_quality) * 10),
      .warning = s.warning,
      .running = s.running,
      .accumulating = s.accumulating,
      .harmonics = {},
  };
  k.arrivals.reserve(s.arrivals.size());
  // Bit patterns make the smallest change in an arrival a new key, and let a NaN match the same
  // NaN.
  for (const auto& a : s.arrivals) k.arrivals.emplace_back(std::bit_cast<std::uint32_t>(a.ms), std::bit_cast<std::uint32_t>(a.db));
  k.harmonics.reserve(s.harmonics.size());
  for (const auto& [order, db] : s.harmonics) k.harmonics.emplace_back(order, rounded_key(db));
  return k;
}

MeterKey meter_key(const engine::wire::MeterSnapshot& s) {
  // The order here is the order of MeterKey::levels, because the loop below pairs the two by
  // index.
  const float levels[] = {s.spl_db[0], s.spl_db[1], s.spl_db[2], s.leq_db[0], s.leq_db[1],
                          s.max_db[0], s.max_db[1], s.max_db[2], s.max_db[3], s.max_db[4]};
  MeterKey k{.status = s.status,
             .levels = {},
             .mic_db = rounded_key(s.mic_db),
             .sample_rate = s.sample_rate,
             .warning = s.warning,
             .running = s.running,
             .clipping = s.clipping,
             .leq_secs = s.leq_secs};
  // A level of 83.26 dB becomes 833. Either infinity becomes the smallest i32 here, where
  // rounded_key alone would send +inf to the largest.
  for (std::size_t i = 0; i < k.levels.size(); ++i)
    k.levels[i] = std::isfinite(levels[i]) ? rounded_key(double(levels[i]) * 10) : std::numeric_limits<std::int32_t>::min();
  return k;
}

}  // namespace ui::main_window
