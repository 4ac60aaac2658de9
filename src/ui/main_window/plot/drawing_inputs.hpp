#pragma once
// What the transfer view draws beside the shown snapshot's own curves: the stored traces over
// it, the target curve, the level the magnitude window is centred on and the RTA input. Pure
// functions of the window state a pass reads.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "src/engine/design/design.hpp"
#include "src/engine/settings/engine_settings.hpp"
#include "src/engine/trace/trace.hpp"
#include "src/engine/wire/snapshot.hpp"

namespace ui::main_window {

// One stored trace drawn over the view.
struct Overlay {
  std::span<const engine::tf::Point> points;  // borrowed from the trace list
  std::uint64_t index = 0;
  float gate = 0;
};

// The visible traces measured at `position`, leaving out `selection`. The plot's stored-trace
// paths and the loop's overlays both come from here, so every path the plot renders is filled.
std::vector<Overlay> overlay_traces(const std::vector<engine::trace::Trace>& traces, std::string_view position,
                                    std::optional<std::uint64_t> selection);

// The fit's target on the display grid; none without a target.
std::optional<std::vector<engine::tf::Point>> target_curve(const engine::settings::EngineSettings& settings);

// The trace the plot's level follows: the selected trace when it was measured at `position`,
// else the first used trace of `predicted_source` there (given while Predicted is shown
// without a live view).
std::optional<std::uint64_t> level_trace(const std::vector<engine::trace::Trace>& traces, std::string_view position,
                                         std::optional<std::uint64_t> selected,
                                         std::optional<std::string_view> predicted_source);

// The level of the trace `reference` names when it was measured at `position`: the weighted
// median of its confident points within its source's pass band, relative to `target`.
std::optional<float> reference_level(const std::vector<engine::trace::Trace>& traces,
                                     const engine::design::Design& design, std::string_view position,
                                     std::optional<std::uint64_t> reference,
                                     const std::optional<std::vector<engine::tf::Point>>& target);

// The strip's EQ at the zone `position` (empty: no zone) on the display grid.
std::vector<engine::tf::Point> eq_curve(const engine::design::Source& strip, std::string_view position);

// One entry per strip of the design, in order: (strip index, its high-pass times low-pass on the
// grid); empty points for a strip with both filters off, and on the EQ tab (`only` names the
// current source) for every other strip.
std::vector<std::pair<std::uint64_t, std::vector<engine::tf::Point>>> crossover_curves(
    const engine::design::Design& design, std::optional<std::string_view> only);

// The shown spectrum raised by the SPL offset, and the offset truncated to a multiple of 10 dB.
struct RtaInput {
  std::vector<engine::tf::Point> points;
  float top_db = 0;
};
std::optional<RtaInput> rta_input(const engine::wire::Snapshot* shown, bool show_rta, float spl_offset_db);

}  // namespace ui::main_window
