#pragma once
// A seat as the strips would play it: the tuned source's trace there, summed with the traces
// of the sources chosen to sound with it, each through its strip.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/engine/design/design.hpp"
#include "src/engine/trace/trace.hpp"
#include "src/ui/main_window/design_views/seats.hpp"

namespace ui::main_window {

// What a prediction reads, borrowed for the call.
struct SeatContext {
  const std::vector<engine::trace::Trace>& traces;
  const engine::design::Design& design;
  const std::vector<std::vector<float>>& reflection_dbs;  // per trace: dB per display point
  const std::vector<std::string>& sources;                // the project's sources, in order
  const std::vector<std::string>& summed;                 // the other sources that sound with it
};

// The trace at `index` summed with the used trace of each summed source at its position, each
// through its strip (with its EQ when `with_eq`), reflections taken out as far as the strip
// shows them. With `blank`, no confidence where a summed source without a trace there would
// pass more than -20 dB through its filters. None only for an index past the traces.
std::optional<engine::trace::Trace> seat_prediction(const SeatContext& context, std::uint64_t index, bool blank,
                                                    bool with_eq);

// The seats through the strips, drawn while Predicted shows them: with no seat picked (or one
// naming no seat) the used seats' average before the EQ, raised at each point by the median
// change the EQ makes there; with a seat picked, that seat with its EQ at the common level.
// None when nothing is left to draw.
std::optional<std::vector<engine::tf::Point>> seat_curve(const SeatContext& context, const Seats& seats,
                                                         const std::optional<std::string>& picked);

}  // namespace ui::main_window
