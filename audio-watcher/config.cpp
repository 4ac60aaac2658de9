/*
 * Chooses a stream configuration by giving each supported range its best rate for the wanted one,
 * then ranking the resulting pairs by a key.
 */
#include "audio-watcher/config.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

namespace audio_watcher::config {

using audio::SampleFormat;

int format_rank(SampleFormat f) {
  switch (f) {
    case SampleFormat::F32:
      return 10;
    case SampleFormat::I32:
      return 9;
    case SampleFormat::I24:
      return 8;
    case SampleFormat::I16:
      return 7;
    case SampleFormat::F64:
      return 6;
    case SampleFormat::I64:
      return 5;
    case SampleFormat::U32:
      return 4;
    case SampleFormat::U16:
    case SampleFormat::U24:
      return 3;
    case SampleFormat::U64:
      return 2;
    case SampleFormat::I8:
    case SampleFormat::U8:
      return 1;
    default:
      return 0;
  }
}

std::uint32_t best_rate_in_range(std::uint32_t wanted, std::uint32_t min, std::uint32_t max) {
  if (min <= wanted && wanted <= max) return wanted;
  // Keeps the search from going below 44100 when the range reaches it: 96000 wanted from 8000 to
  // 44100 gives 44100, not the exact divisor 32000.
  const std::uint32_t low = max >= 44100 && min <= 44100 ? 44100 : min;
  const std::uint32_t fallback = std::clamp(wanted, low, std::max(low, max));
  auto in_range = [&](std::uint64_t r) { return r >= low && r <= max; };
  int best_score = std::numeric_limits<int>::min();
  std::optional<std::uint32_t> best;
  // The score falls as the factor grows and must be beaten strictly, so the smallest factor wins,
  // and a divisor wins over a multiple of the same factor.
  for (std::uint32_t i = 2; i <= 32; ++i) {
    if (wanted % i == 0 && in_range(wanted / i) && 100 - int(i) > best_score)
      best_score = 100 - int(i), best = wanted / i;
    // The 64-bit product cannot wrap into the range by overflow.
    if (in_range(std::uint64_t(wanted) * i) && 100 - int(i) > best_score)
      best_score = 100 - int(i), best = wanted * i;
  }
  return best.value_or(fallback);
}

std::optional<Picked> pick_config(const std::vector<audio::ConfigRange>& ranges, std::uint32_t wanted) {
  std::optional<Picked> best;
  std::tuple<bool, int, std::uint32_t, std::uint16_t> best_key{};
  for (const auto& range : ranges) {
    const auto r = best_rate_in_range(wanted, range.min_rate, range.max_rate);
    std::uint32_t ratio_score = 0;
    if (r == wanted) {
      ratio_score = std::numeric_limits<std::uint32_t>::max();
    } else if (r != 0 && wanted != 0) {
      auto [lo, hi] = std::minmax(r, wanted);
      // 96000 against 48000 is a ratio of 2 and scores 98.
      if (hi % lo == 0) ratio_score = hi / lo > 100 ? 0 : 100 - hi / lo;
    }
    // Compared left to right, so format outweighs ratio: for 48000 wanted, F32 fixed at 44100
    // beats I16 fixed at 48000.
    std::tuple key{r >= 44100, format_rank(range.format), ratio_score, range.channels};
    // On a full tie the later range wins.
    if (!best || key >= best_key) best = Picked{range, r}, best_key = key;
  }
  return best;
}

}  // namespace audio_watcher::config
