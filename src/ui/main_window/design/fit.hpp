#pragma once
// The EQ tab's Fit: the seats of the source being equalised, the fit itself (on the blocking
// pool), and its bands and shaping written into the strip or the selected zone.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/engine/design/source.hpp"
#include "src/engine/eqfit/fit.hpp"
#include "src/engine/trace/trace.hpp"
#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/pane_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/core/tool_cells.hpp"
#include "src/ui/main_window/core/view_cells.hpp"
#include "vdom/task.hpp"

namespace ui::main_window {

// Everything a fit reads, copied on the main thread so the pool shares nothing with it.
struct FitRequest {
  std::string source;
  std::optional<std::pair<std::uint64_t, std::string>> zone;  // (index, position)
  engine::design::Source strip;                               // the strip itself, zone bands in their zone
  std::vector<engine::trace::Trace> seats;
  std::vector<std::vector<float>> reflections;  // per seat: dB per display point
  bool live_pa = false;
  float bass_db = 0;
  engine::eqfit::FitWhat what;
  float boost_db = 0;
};

// What a fit that found something writes.
struct Fitted {
  std::vector<engine::eqfit::Band> bands;  // the fitted bands, as many as the strip (or zone) has, at least 1
  engine::eqfit::Shaping shaping;
  std::vector<std::pair<float, float>> disagreement;
  std::string note;
};

// Per position in first-seen order (only the zone's when given): the first used trace of
// `source` there. Positions without one are skipped.
std::vector<std::uint64_t> fit_seats(const std::vector<engine::trace::Trace>& traces, const std::string& source,
                                     const std::optional<std::string>& zone_position);

// The fit of the request's seats; the "nothing confident" note when nothing could be fitted.
std::expected<Fitted, std::string> fit_strip(const FitRequest& request);

// Writes a fit into the strip as the edit of the current strip hands it (a zone's bands in
// place of the strip's): the bands when `what` allows or for a zone, the shaping never for a zone.
void apply_fit(engine::design::Source& strip, const Fitted& fitted, engine::eqfit::FitWhat what, bool zone);

// Every band flat, off and spread; the shaping's gains to 0 dB at its model's nominal knees and
// slopes, on or off and its model as they were.
void reset_eq(engine::design::Source& strip);

// The zone drop-down's value: a zone index in decimal, anything else no zone.
void choose_zone(const DesignCells& design_cells, const std::string& value);

// Starts a fit of the current source (or its selected zone). Its answer lands only when this
// is still the newest fit, the engine is connected and the source, zone and strip are as they
// were; every fit leaves one note, or the not-connected notice when the engine is away.
void run_fit(const SharedCells& shared_cells, const ViewCells& view_cells, const DesignCells& design_cells,
             const ToolCells& tool_cells, const PaneCells& pane_cells);

}  // namespace ui::main_window
