/*
 * Creates, changes and removes the zones of the current source's strip. Changes go through
 * edit_named_strip, which does nothing when there is no current source, and they reach the zones
 * by index, apart from which zone is selected. Numbers from the user are checked for being finite
 * and clamped before they are stored.
 */
#include "src/ui/main_window/design/zone_edits.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "src/ui/main_window/design/selection.hpp"

namespace ui::main_window {

namespace {

using engine::design::Source;
using engine::design::Zone;

constexpr int ZONE_BANDS = 3;
// The span is a ratio, not a width: 40 Hz times 400 is 16000 Hz, the same range the split is held
// to.
constexpr float LOWEST_BAND_HZ = 40.0f, BAND_SPAN = 400.0f, ZONE_BAND_Q = 2.0f;
constexpr double LEAST_SPLIT_HZ = 40, MOST_SPLIT_HZ = 16000;
constexpr double MOST_STRENGTH_PCT = 100;
constexpr double MOST_THROW_M = 1000;

// `edit` on zone `index` of the current source's strip.
void edit_zone(const SharedCells& shared_cells, const DesignCells& design_cells, std::uint64_t index,
               const std::function<void(Zone&)>& edit) {
  // The named edit is used, not edit_current_strip, because that one swaps the selected zone's
  // bands with the strip's while the edit runs. An index past the zones changes nothing.
  edit_named_strip(shared_cells, current_source(shared_cells, design_cells), [&](Source& strip) {
    if (index < strip.zones.size()) edit(strip.zones[index]);
  });
}

}  // namespace

Zone new_zone(std::string position) {
  Zone zone{.position = std::move(position), .bands = {}, .peq = true, .air = {}};
  for (int j = 0; j < ZONE_BANDS; ++j) {
    // Each band sits in the middle of an equal share of the range on a logarithmic scale. The
    // exponents 1/6, 1/2 and 5/6 give about 109, 800 and 5895 Hz.
    const float hz = LOWEST_BAND_HZ * std::pow(BAND_SPAN, (static_cast<float>(j) + 0.5f) / ZONE_BANDS);
    zone.bands.push_back({hz, 0.0f, ZONE_BAND_Q, false, engine::eqfit::BandKind::Peak});
  }
  return zone;
}

bool add_zones_at_positions(Source& strip, std::span<const engine::trace::Trace> traces) {
  bool added = false;
  for (const auto& position : engine::trace::positions(traces)) {
    // A position earns a zone only through a used trace of this very source. With used traces at A
    // and B and a zone at A already there, only B is added, so a second call adds nothing.
    const bool seat = std::ranges::any_of(
        traces, [&](const auto& t) { return t.used && t.source == strip.name && t.position == position; });
    if (!seat || std::ranges::find(strip.zones, position, &Zone::position) != strip.zones.end()) continue;
    strip.zones.push_back(new_zone(position));
    added = true;
  }
  return added;
}

void add_zones_from_positions(const SharedCells& shared_cells, const DesignCells& design_cells) {
  const std::string name = current_source(shared_cells, design_cells);
  if (name.empty()) return;
  Source strip = strip_of(shared_cells, name);
  // The zones are tried out on a copy first, so when there is nothing to add no edit is started.
  if (!add_zones_at_positions(strip, shared_cells.engine.traces.peek())) return;
  // Only the zones are taken over from the copy; the rest of the strip stays as the edit finds it.
  edit_named_strip(shared_cells, name, [&](Source& s) { s.zones = strip.zones; });
}

void set_split_hz(const SharedCells& shared_cells, const DesignCells& design_cells, double hz) {
  // The check is needed because clamp lets NaN through. Infinity is ignored too, not turned into a
  // limit.
  if (!std::isfinite(hz)) return;
  edit_named_strip(shared_cells, current_source(shared_cells, design_cells), [&](Source& strip) {
    // 10 is stored as 40 and 20000 as 16000.
    strip.split_hz = static_cast<float>(std::clamp(hz, LEAST_SPLIT_HZ, MOST_SPLIT_HZ));
  });
}

void set_zone_position(const SharedCells& shared_cells, const DesignCells& design_cells, std::uint64_t zone,
                       std::string position) {
  // Moving out of the captured string is fine because the edit runs at most once per call.
  edit_zone(shared_cells, design_cells, zone, [&](Zone& z) { z.position = std::move(position); });
}

void remove_zone(const SharedCells& shared_cells, const DesignCells& design_cells, std::uint64_t zone) {
  // Later zones move down by one on removal, so a kept index could point at a different zone: with
  // zone 1 gone, index 2 means the former zone 3.
  design_cells.selected_zone.set(std::nullopt);
  edit_named_strip(shared_cells, current_source(shared_cells, design_cells), [&](Source& strip) {
    if (zone < strip.zones.size()) strip.zones.erase(strip.zones.begin() + static_cast<std::ptrdiff_t>(zone));
  });
}

void toggle_zone_air(const SharedCells& shared_cells, const DesignCells& design_cells, std::uint64_t zone) {
  edit_zone(shared_cells, design_cells, zone, [](Zone& z) { z.air.on = !z.air.on; });
}

void set_zone_strength(const SharedCells& shared_cells, const DesignCells& design_cells, std::uint64_t zone,
                       double pct) {
  if (!std::isfinite(pct)) return;
  edit_zone(shared_cells, design_cells, zone, [&](Zone& z) {
    // The strength is held to 0 to 100, so 130 is stored as 100.
    z.air.strength_pct = static_cast<float>(std::clamp(pct, 0.0, MOST_STRENGTH_PCT));
  });
}

void set_zone_throw(const SharedCells& shared_cells, const DesignCells& design_cells, std::uint64_t zone,
                    double metres) {
  if (!std::isfinite(metres)) return;
  edit_zone(shared_cells, design_cells, zone,
            [&](Zone& z) { z.air.distance_m = static_cast<float>(std::clamp(metres, 0.0, MOST_THROW_M)); });
}

void measure_zone_throw(const SharedCells& shared_cells, const DesignCells& design_cells,
                        std::uint64_t zone) {
  // This leaves the distance without a value, which is not the same as the 0 m that set_zone_throw
  // can store.
  edit_zone(shared_cells, design_cells, zone, [](Zone& z) { z.air.distance_m.reset(); });
}

}  // namespace ui::main_window
