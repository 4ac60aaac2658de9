#include "src/ui/main_window/left_pane/left_eq_list.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "shared-ui/src/components/button.hpp"
#include "shared-ui/src/icons.hpp"
#include "src/ui/main_window/design/predicted.hpp"
#include "src/ui/main_window/design/selection.hpp"
#include "src/ui/main_window/design_views/source_colour.hpp"
#include "src/ui/main_window/left_pane/row_parts.hpp"
#include "vdom/html.hpp"

namespace ui::main_window {

namespace {

namespace button = shared_ui::components::button;
namespace icons = shared_ui::icons;

constexpr const char* NO_LEVEL = "\u2013";
constexpr const char* AVERAGE = "Average";
// The sum button, which says whether the source is summed into Predicted.
constexpr std::string_view SUM_PART = "Sum";
// A seat's row, by its position (the seats are those of the source being equalised).
constexpr std::string_view SEAT_KEY = "seat";

// A seat or the average becomes what Predicted shows, and Predicted comes on.
void pick_seat(const SharedCells& shared_cells, const ViewCells& view_cells, const DesignCells& design_cells,
               const ToolCells& tool_cells, const PaneCells& pane_cells,
               std::optional<std::string> position) {
  design_cells.predicted_seat.set(std::move(position));
  set_predicted(shared_cells, view_cells, design_cells, tool_cells, pane_cells, true);
}

vdom::Node sum_button(const DesignCells& design_cells, const std::string& name, bool current) {
  const std::vector<std::string>& summed = design_cells.summed_sources();
  const bool on = current || std::ranges::find(summed, name) != summed.end();
  auto b = button::default_buttonProps::builder()
               .icon(on ? icons::PREVIEW : icons::TEXT_CUE_VISIBILITY_OFF)
               .pressed(on)
               .disabled(current)
               .name(part_name(name, SUM_PART))
               .hint(current ? "The source being EQ'd is always in Predicted"
                             : "Sum this source into Predicted, through its whole strip, at the seat or "
                               "average picked below");
  if (current) return row_button(std::move(b), nullptr);
  return row_button(std::move(b), [&design_cells, name] { toggle_summed(design_cells, name); });
}

vdom::Node seat_row(const SharedCells& shared_cells, const ViewCells& view_cells,
                    const DesignCells& design_cells, const ToolCells& tool_cells, const PaneCells& pane_cells,
                    const Seat& seat, const std::optional<std::string>& picked) {
  const auto& traces = shared_cells.engine.traces();
  // A seat left behind by a shorter trace list shows its trace as hidden.
  const bool visible = seat.trace < traces.size() && traces[seat.trace].visible;
  const bool is_picked = picked == seat.position;
  const std::uint64_t i = seat.trace;
  return list_row(
      row_key(SEAT_KEY, seat.position), fmt::format("{} c{}", is_picked ? "trace selected" : "trace", seat.colour),
      seat.position, is_picked,
      {vdom::on("click",
                [&shared_cells, &view_cells, &design_cells, &tool_cells, &pane_cells,
                 position = seat.position](vdom::Event&) {
                  pick_seat(shared_cells, view_cells, design_cells, tool_cells, pane_cells, position);
                }),
       takes_focus()},
      {row_button(button::default_buttonProps::builder()
                      .icon(visible ? icons::PREVIEW : icons::TEXT_CUE_VISIBILITY_OFF)
                      .pressed(visible)
                      .hint("Show or hide this seat's trace; the average and the fit keep it either way")
                      .name(part_name(seat.position, SHOW_PART)),
                  [&shared_cells, i] { toggle_trace_visible(shared_cells, i); }),
       row_button(button::default_buttonProps::builder()
                      .icon(icons::CONFIRM)
                      .pressed(seat.used)
                      .hint("Tick: this seat is part of the average and the fit, and of Predicted at its "
                            "position")
                      .name(part_name(seat.position, TICK_PART)),
                  [&shared_cells, i] { toggle_trace_used(shared_cells, i); }),
       name_span(seat.position), count_span(level_text(seat.level))});
}

// Selected unless Predicted is on one of the listed seats, so exactly one row of the group is.
vdom::Node average_row(const SharedCells& shared_cells, const ViewCells& view_cells,
                       const DesignCells& design_cells, const ToolCells& tool_cells,
                       const PaneCells& pane_cells, const std::vector<Seat>& seats,
                       const std::optional<std::string>& picked) {
  const bool on_seat = picked && std::ranges::find(seats, *picked, &Seat::position) != seats.end();
  const bool shown = design_cells.show_seat_average();
  return list_row(
      row_key(AVERAGE), on_seat ? "trace avg" : "trace avg selected", AVERAGE, !on_seat,
      {vdom::on("click",
                [&shared_cells, &view_cells, &design_cells, &tool_cells, &pane_cells](vdom::Event&) {
                  pick_seat(shared_cells, view_cells, design_cells, tool_cells, pane_cells, std::nullopt);
                }),
       takes_focus()},
      {row_button(button::default_buttonProps::builder()
                      .icon(shown ? icons::PREVIEW : icons::TEXT_CUE_VISIBILITY_OFF)
                      .pressed(shown)
                      .hint("Show or hide the average of the seats, what Fit works on; Predicted draws it "
                            "through the strip either way")
                      .name(part_name(AVERAGE, SHOW_PART)),
                  [&design_cells] { design_cells.show_seat_average.update([](bool& on) { on = !on; }); }),
       vdom::el("span", {vdom::attr("class", "name"), vdom::span_role()}, {vdom::text(AVERAGE)})});
}

}  // namespace

// Rounded to the tenth first, so a level just under 0 reads "+0.0 dB" rather than "-0.0 dB".
std::string level_text(float db) {
  if (std::isnan(db)) return NO_LEVEL;
  const float tenths = std::round(db * 10.0f) / 10.0f;
  return fmt::format("{:+.1f} dB", tenths == 0.0f ? 0.0f : tenths);
}

void toggle_summed(const DesignCells& design_cells, const std::string& source) {
  design_cells.summed_sources.update([&](std::vector<std::string>& summed) {
    const auto at = std::ranges::find(summed, source);
    if (at == summed.end())
      summed.push_back(source);
    else
      summed.erase(at);
  });
}

std::vector<vdom::Node> source_row(const SharedCells& shared_cells, const ViewCells& view_cells,
                                   const DesignCells& design_cells, const ToolCells& tool_cells,
                                   const DialogCells& dialog_cells, const PaneCells& pane_cells,
                                   const ProjectValues& pv, std::uint64_t k, const std::string& name) {
  const bool current = name == pv.current_source_name;
  std::vector<vdom::Node> group{list_row(
      row_key(SOURCE_KEY, name), fmt::format("{} c{}", current ? "folder selected" : "folder", k % SOURCE_COLOURS),
      name, current,
      {vdom::on("click", [&design_cells, name](vdom::Event&) { design_cells.design_source.set(name); }),
       on_menu(pane_cells, prompt::RenameSource{name}), takes_focus()},
      {sum_button(design_cells, name, current), icon_box(icons::SPEAKER), name_span(name),
       count_span(std::to_string(traces_of(shared_cells.engine.traces(), name))),
       prompt_button(dialog_cells, icons::DELETE, DELETE_SOURCE_HINT, prompt::DeleteSource{name},
                     part_name(name, DELETE_PART))})};
  if (!current) return group;
  // No seats while a zone of the source is picked: the group is its row alone.
  const std::optional<Seats>& seats = design_cells.seats();
  if (!seats) return group;
  const std::optional<std::string> picked = design_cells.predicted_seat();
  for (const Seat& seat : seats->seats)
    group.push_back(seat_row(shared_cells, view_cells, design_cells, tool_cells, pane_cells, seat, picked));
  group.push_back(
      average_row(shared_cells, view_cells, design_cells, tool_cells, pane_cells, seats->seats, picked));
  return group;
}

std::vector<vdom::Node> left_eq_list(const SharedCells& shared_cells, const ViewCells& view_cells,
                                     const DesignCells& design_cells, const ToolCells& tool_cells,
                                     const DialogCells& dialog_cells, const PaneCells& pane_cells,
                                     const ProjectValues& pv) {
  std::vector<vdom::Node> rows;
  for (std::uint64_t k = 0; k < pv.source_names.size(); ++k)
    for (auto& row : source_row(shared_cells, view_cells, design_cells, tool_cells, dialog_cells, pane_cells,
                                pv, k, pv.source_names[k]))
      rows.push_back(std::move(row));
  return {vdom::el("div", {vdom::attr("class", "tab-bar"), vdom::attr("role", "tablist")},
                   {vdom::el("button",
                             {vdom::attr("class", "tab-btn active"), vdom::attr("role", "tab"),
                              vdom::attr("aria-selected", "true")},
                             {vdom::text("Sources")}),
                    prompt_button(dialog_cells, icons::ADD, NEW_SOURCE_HINT, prompt::NewSource{})}),
          row_list("Sources", std::move(rows))};
}

}  // namespace ui::main_window
