#pragma once
// The design selection and what is derived from it: the selected trace, source and zone, the
// predicted view's choices, the seats and their curve.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/engine/tf/records.hpp"
#include "src/engine/wire/snapshot.hpp"
#include "src/ui/main_window/design_views/air_band_cache.hpp"
#include "src/ui/main_window/design_views/seats.hpp"
#include "vdom/reactive.hpp"

namespace ui::main_window {

struct DesignCells {
  vdom::Signal<std::optional<std::uint64_t>> selected_trace;
  vdom::Signal<std::optional<std::uint32_t>> selected_trace_id;
  vdom::Signal<bool> select_new_trace;
  std::shared_ptr<std::uint64_t> last_trace_count;  // the trace count the selection keeper saw last
  vdom::Signal<std::string> design_source;           // the source a row or the Align tab picked
  vdom::Signal<std::optional<std::uint64_t>> selected_zone;
  vdom::Signal<bool> predicted;
  vdom::Signal<std::vector<std::string>> summed_sources;
  vdom::Signal<std::optional<std::string>> predicted_seat;  // none: the seats' average
  vdom::Signal<bool> show_seat_average;
  vdom::Memo<std::optional<Seats>> seats;
  vdom::Memo<std::vector<std::vector<float>>> reflection_dbs;
  vdom::Memo<std::optional<engine::wire::Snapshot>> predicted_view;
  vdom::Memo<std::optional<std::vector<engine::tf::Point>>> seat_curve;  // the seats through the strips
  std::shared_ptr<AirBandState> air_band_cache;                         // the zones' air bands as last found
};

}  // namespace ui::main_window
