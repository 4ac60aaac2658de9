#pragma once
// How the Zones card writes a zone's air band, in the strip's Q convention.
#include <string>

#include "src/engine/design/source.hpp"
#include "src/engine/eqfit/band.hpp"

namespace ui::main_window {

// "PK 16000 Hz +9.8 dB Q 1.03" ("LS"/"HS" for shelves, which carry no Q); "under 1 dB, no band"
// for a band that is off.
std::string air_band_text(const engine::eqfit::Band& band, engine::design::QConv q_as);

}  // namespace ui::main_window
