/*
 * Settles which source and zone the design tools work on and carries their changes to the engine.
 * Strip edits run through edit_design, which works on a copy of the mirrored strips and sends
 * those that came out different; the mirror itself is not written here. The current source and
 * zone are worked out anew from the picks on each call, so a pick that no longer fits falls away
 * by itself.
 */
#include "src/ui/main_window/design/selection.hpp"

#include <algorithm>

#include "src/engine/design/design.hpp"
#include "src/ui/main_window/design/alignment.hpp"
#include "src/ui/main_window/design_views/predicted_view.hpp"
#include "src/ui/main_window/design_views/source_pick.hpp"

namespace ui::main_window {

namespace {

// The strip `name` in a list of strips, appended when missing.
engine::design::Source& strip_in_list(std::vector<engine::design::Source>& strips, const std::string& name) {
  const auto found = std::ranges::find(strips, name, &engine::design::Source::name);
  if (found != strips.end()) return *found;
  // The list is lent to a Design so that source_mut creates the missing strip, then taken back.
  // The new strip is last, which is why back() is the one to return. The reference holds only
  // until the list grows again.
  engine::design::Design design{std::move(strips)};
  design.source_mut(name);
  strips = std::move(design.sources);
  return strips.back();
}

}  // namespace

std::string current_source(const SharedCells& shared_cells, const DesignCells& design_cells) {
  return current_source_in(shared_cells.engine.sources(), design_cells.design_source());
}

std::optional<std::pair<std::uint64_t, std::string>> current_zone(const SharedCells& shared_cells,
                                                                  const DesignCells& design_cells) {
  return zone_in(shared_cells.engine.design(), current_source(shared_cells, design_cells),
                 design_cells.selected_zone());
}

void go_to_position(const SharedCells& shared_cells, const ViewCells& view_cells,
                    const DesignCells& design_cells, const ToolCells& tool_cells,
                    const std::string& position) {
  // The comparison is with the mirrored position, so asking for the current one keeps the
  // alignment session.
  if (shared_cells.engine.position.peek() == position) return;
  clear_alignment(shared_cells, view_cells, design_cells, tool_cells);
  shared_cells.engine.send(proto::command::Edit{proto::edits::Position{position}});
}

engine::design::Source strip_of(const SharedCells& shared_cells, const std::string& name) {
  return strip_in(shared_cells.engine.design(), name);
}

void edit_design(const SharedCells& shared_cells, const DesignEdit& edit) {
  if (!ui::link::connected()) return shared_cells.engine.not_connected();
  const std::vector<engine::design::Source> before = shared_cells.engine.design.peek().sources;
  // The edit gets its own copy because the untouched list is needed below to tell which strips
  // changed.
  std::vector<engine::design::Source> after = before;
  edit(after);
  // Strips are compared by whole value and not by place, so reordering alone sends nothing. Of
  // strips A and B, with only B edited, only B is sent.
  for (auto& strip : after)
    if (std::ranges::find(before, strip) == before.end()) shared_cells.engine.edit_strip(std::move(strip));
}

void edit_current_strip(const SharedCells& shared_cells, const DesignCells& design_cells,
                        const StripEdit& edit) {
  const std::string name = current_source(shared_cells, design_cells);
  if (name.empty()) return;
  // Name and zone are settled before the edit starts, so the callback cannot shift its own target.
  const auto zone = current_zone(shared_cells, design_cells);
  edit_design(shared_cells, [&](std::vector<engine::design::Source>& strips) {
    engine::design::Source& strip = strip_in_list(strips, name);
    // The index is checked again against the strip being edited; one just added may have no such
    // zone, and then the edit works on the strip's own bands.
    if (!zone || zone->first >= strip.zones.size()) return edit(strip);
    const std::uint64_t i = zone->first;
    // The zone is looked up by index on each swap, not held by reference, because the edit may
    // make the zone list reallocate.
    const auto swap_zone = [&] {
      std::swap(strip.bands, strip.zones[i].bands);
      std::swap(strip.peq, strip.zones[i].peq);
    };
    swap_zone();
    edit(strip);
    // The second swap puts both sets of bands back in their places. It goes by index, so an edit
    // passed in here must leave the order of the zones alone.
    if (i < strip.zones.size()) swap_zone();
  });
}

void edit_named_strip(const SharedCells& shared_cells, const std::string& name, const StripEdit& edit) {
  if (name.empty()) return;
  edit_design(shared_cells,
              [&](std::vector<engine::design::Source>& strips) { edit(strip_in_list(strips, name)); });
}

void toggle_level_lock(const ViewCells& view_cells) {
  if (view_cells.level_lock.peek())
    view_cells.level_lock.set(std::nullopt);
  else
    view_cells.level_lock.set(LevelLock{view_cells.plot_level.peek(), 0.0f});
}

namespace {

// Set is the edit type that carries the new value, and flag the matching member to read. The trace
// is sent by id, since the index means something only in this list. The new value is the opposite
// of the mirrored one, so two calls before the engine answers send the same value twice.
template <class Set>
void toggle_trace(const SharedCells& shared_cells, std::uint64_t index, bool engine::trace::Trace::*flag) {
  const std::vector<engine::trace::Trace>& traces = shared_cells.engine.traces.peek();
  if (index >= traces.size()) return;
  const engine::trace::Trace& t = traces[index];
  shared_cells.engine.send(proto::command::Edit{proto::edits::Trace{t.id, Set{!(t.*flag)}}});
}

}  // namespace

void toggle_trace_visible(const SharedCells& shared_cells, std::uint64_t index) {
  toggle_trace<proto::trace_set::Visible>(shared_cells, index, &engine::trace::Trace::visible);
}

void toggle_trace_used(const SharedCells& shared_cells, std::uint64_t index) {
  toggle_trace<proto::trace_set::Used>(shared_cells, index, &engine::trace::Trace::used);
}

}  // namespace ui::main_window
