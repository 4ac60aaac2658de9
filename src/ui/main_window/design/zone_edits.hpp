#pragma once
// What the Zones card changes: zones made from the measured positions, the split frequency and
// each zone's position and air settings. Every edit goes to the current source's strip itself,
// never through the zone choice, and so to the engine; an index past the zones changes nothing,
// and neither does a value that is not a number.
#include <cstdint>
#include <span>
#include <string>

#include "src/engine/design/source.hpp"
#include "src/engine/trace/trace.hpp"
#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"

namespace ui::main_window {

// A zone for `position`: three shared-spaced bands, off; its own EQ on; air off at full strength
// with the measured throw.
engine::design::Zone new_zone(std::string position);

// Appends a zone for each position (first seen first) where `strip`'s source has a used trace
// and the strip has no zone yet; false when nothing was added.
bool add_zones_at_positions(engine::design::Source& strip, std::span<const engine::trace::Trace> traces);

void add_zones_from_positions(const SharedCells& shared_cells, const DesignCells& design_cells);
// Held to [40, 16000] Hz.
void set_split_hz(const SharedCells& shared_cells, const DesignCells& design_cells, double hz);
void set_zone_position(const SharedCells& shared_cells, const DesignCells& design_cells, std::uint64_t zone,
                       std::string position);
// Clears the zone choice first: the Fit card's choice would point at another zone.
void remove_zone(const SharedCells& shared_cells, const DesignCells& design_cells, std::uint64_t zone);
void toggle_zone_air(const SharedCells& shared_cells, const DesignCells& design_cells, std::uint64_t zone);
// Held to [0, 100] %.
void set_zone_strength(const SharedCells& shared_cells, const DesignCells& design_cells, std::uint64_t zone,
                       double pct);
// A throw set by hand, held to [0, 1000] m.
void set_zone_throw(const SharedCells& shared_cells, const DesignCells& design_cells, std::uint64_t zone,
                    double metres);
// Back to the throw measured from the zone's used trace.
void measure_zone_throw(const SharedCells& shared_cells, const DesignCells& design_cells, std::uint64_t zone);

}  // namespace ui::main_window
