#pragma once
// The stored view the plot shows instead of the live one: the selected trace, or the design's
// predicted response at a position.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/engine/design/design.hpp"
#include "src/engine/trace/trace.hpp"
#include "src/engine/wire/snapshot.hpp"

namespace ui::main_window {

// The right pane's tabs.
inline constexpr std::uint64_t ALIGN_TAB = 1;
inline constexpr std::uint64_t EQ_TAB = 2;

// What the stored view is built from, all borrowed for the call.
struct PredictedInputs {
  const std::vector<engine::trace::Trace>& traces;
  const engine::design::Design& design;
  const std::string& position;        // the current measurement position
  const std::string& source;          // the source the design tools work on
  std::optional<std::string> zone;    // the position of the selected zone of that source
  std::optional<std::uint64_t> selected;
  std::uint64_t right_tab = 0;
  bool predicted = false;
  bool seats = false;  // the seats of the source are drawn instead
};

// Predicted off: the selected trace's view, its status ending with the number of positions
// its source has used traces at. Predicted on: none while seats are drawn; on the EQ tab the
// zone's used trace through the source's strip with its EQ for the zone; elsewhere the sum of
// every strip's used trace at the position. None when nothing fits.
std::optional<engine::wire::Snapshot> predicted_view_of(const PredictedInputs& in);

// The first used trace of `source` measured at `position`; none when there is none.
const engine::trace::Trace* used_trace(const std::vector<engine::trace::Trace>& traces, const std::string& source,
                                       const std::string& position);

// The first strip named `name`, or a new strip of that name.
engine::design::Source strip_in(const engine::design::Design& design, const std::string& name);

// The used trace of `source` at `position` through its strip in `design`: with its filters, or
// with gain, polarity and delay only. None without such a trace.
std::optional<engine::trace::Trace> processed_at(const std::vector<engine::trace::Trace>& traces,
                                                 const engine::design::Design& design,
                                                 const std::string& position, const std::string& source,
                                                 bool filters);

}  // namespace ui::main_window
