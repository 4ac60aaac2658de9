/*
 * Picks one trace to stand for each measured position, then works out the seats' levels and their
 * average. The used picks form the reference: they alone enter the average, and an unused seat is
 * levelled against them without shifting their levels. The current position's level then sets the
 * height of the average.
 */
#include "src/ui/main_window/design_views/seats.hpp"

#include <algorithm>
#include <numeric>

#include "src/engine/eqfit/seats.hpp"

namespace ui::main_window {

std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> seats_of(
    const std::vector<std::string>& positions, const std::vector<engine::trace::Trace>& traces,
    const std::string& source) {
  std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> out;
  for (std::uint64_t j = 0; j < positions.size(); ++j) {
    std::optional<std::uint64_t> any, used;
    // The search stops at the first used trace; until then `any` holds the first match of either
    // kind as the fallback.
    for (std::uint64_t i = 0; i < traces.size() && !used; ++i) {
      if (traces[i].position != positions[j] || traces[i].source != source) continue;
      if (traces[i].used) used = i;
      if (!any) any = i;
    }
    if (const auto pick = used ? used : any) out.emplace_back(positions[j], *pick, j % SEAT_COLOURS);
  }
  return out;
}

std::vector<engine::tf::Point> average_of(float level, std::span<const engine::trace::Trace> traces) {
  if (traces.empty()) return {};
  const auto t = engine::eqfit::target(traces);
  std::vector<engine::tf::Point> out;
  out.reserve(t.freq.size());
  for (std::size_t i = 0; i < t.freq.size() && i < t.db.size() && i < t.weight.size(); ++i)
    out.push_back({t.freq[i], level + t.db[i], 0, t.weight[i] > 0 ? 1.0f : 0.0f});
  return out;
}

Seats seats_in(const std::vector<engine::trace::Trace>& traces, const std::string& source,
               const std::string& position) {
  Seats out;
  const auto chosen = seats_of(engine::trace::positions(traces), traces, source);
  std::vector<engine::trace::Trace> used;
  for (const auto& [p, i, colour] : chosen)
    if (traces[i].used) used.push_back(traces[i]);
  const std::size_t k = used.size();
  const auto base = engine::eqfit::seat_levels(used);
  // `base` follows the order in which used seats were collected, so `next` may advance only on
  // used seats or levels would go to the wrong seat.
  std::size_t next = 0;
  for (const auto& [p, i, colour] : chosen) {
    Seat seat{.position = p, .trace = i, .colour = colour, .level = 0, .used = traces[i].used};
    if (seat.used) {
      seat.level = next < base.size() ? base[next] : 0.0f;
      ++next;
    } else {
      // An unused seat is added last to a copy of the used ones, and its level is taken against
      // their mean: used levels of 1 and 3 with 6 for this seat give 6 - 2 = 4. With no used seats
      // the mean is 0, and the max avoids dividing by zero.
      auto with = used;
      with.push_back(traces[i]);
      const auto l = engine::eqfit::seat_levels(with);
      if (l.size() == k + 1) {
        const float mean = std::accumulate(l.begin(), l.begin() + k, 0.0f) / static_cast<float>(std::max<std::size_t>(k, 1));
        seat.level = l[k] - mean;
      }
    }
    out.seats.push_back(std::move(seat));
  }
  const auto here = std::ranges::find(out.seats, position, &Seat::position);
  out.level = here == out.seats.end() ? 0.0f : here->level;
  out.average = average_of(out.level, used);
  return out;
}

}  // namespace ui::main_window
