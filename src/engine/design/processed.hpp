#pragma once
// A measured trace as a strip would play it: gain, polarity, optionally the filters, and delay.
#include "src/engine/design/source.hpp"
#include "src/engine/trace/trace.hpp"

namespace engine::design {

// The trace's 240 grid values (its windowed values when it holds them) times the strip's
// amplitude, its high- and low-pass when `filters` is set, and its delay as a phase lag;
// confidences unchanged. Grid points the trace lacks count as 0 at confidence 0. Keeps the
// trace's name, source, position, rate, delay, gate and flags; no EQ.
trace::Trace processed_with(const trace::Trace& trace, const Source& strip, bool filters);

}  // namespace engine::design
