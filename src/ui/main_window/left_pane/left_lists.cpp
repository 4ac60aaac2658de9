/*
 * Builds the left pane's tab bar and the rows of the open tab. left_lists reads the open tab from
 * pane_cells.left_tab and calls one of three row builders; position_rows in turn calls trace_rows
 * under an unfolded position. The rows come from the engine's lists and the project values, and
 * their handlers write to cells, toggle engine state or start a project flow. Handlers hold the
 * cell structs by reference, so those structs must outlive the nodes, while names and indices are
 * captured by value because the loop variables are gone when a click comes.
 */
#include "src/ui/main_window/left_pane/left_lists.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "shared-ui/src/components/button.hpp"
#include "shared-ui/src/icons.hpp"
#include "src/ui/main_window/core/dialogs.hpp"
#include "src/ui/main_window/design/selection.hpp"
#include "src/ui/main_window/design_views/position.hpp"
#include "src/ui/main_window/design_views/predicted_view.hpp"
#include "src/ui/main_window/design_views/source_colour.hpp"
#include "src/ui/main_window/dialogs/project_flows.hpp"
#include "src/ui/main_window/left_pane/project_icon.hpp"
#include "src/ui/main_window/left_pane/row_parts.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace ui::main_window {

namespace {

namespace button = shared_ui::components::button;
namespace icons = shared_ui::icons;

// These numbers are what left_tab holds. A further tab needs its own branch in left_lists, where
// an unknown number falls to the positions, and in add_button, where it falls to the new project
// button.
constexpr std::uint64_t POSITIONS_TAB = 0;
constexpr std::uint64_t SOURCES_TAB = 1;
constexpr std::uint64_t PROJECTS_TAB = 2;
constexpr const char* UNSAVED_MARK = "\u25CF";
constexpr const char* UNTITLED = "Untitled";
// The fold button, which says whether the position's traces are shown.
constexpr std::string_view TRACES_PART = "Traces";
// What the rows stand for: a trace by its id, which outlives a rename; the others by their names.
constexpr std::string_view PROJECT_KEY = "project";
constexpr std::string_view POSITION_KEY = "position";
constexpr std::string_view TRACE_KEY = "trace";

// The class and aria-selected come from the same comparison, so what is seen and what a screen
// reader says agree. The click just stores the number; the rows follow from left_lists reading it.
vdom::Node tab_button(const PaneCells& pane_cells, const char* label, std::uint64_t tab, std::uint64_t open) {
  return vdom::el("button",
                  {vdom::attr("class", open == tab ? "tab-btn active" : "tab-btn"), vdom::attr("role", "tab"),
                   vdom::attr("aria-selected", open == tab ? "true" : "false"),
                   vdom::on("click", [&pane_cells, tab](vdom::Event&) { pane_cells.left_tab.set(tab); })},
                  {vdom::text(label)});
}

// A project flow runs as a task of the window, `window`: a button's own scope, or the pane's, would
// end the flow mid-question with the button or the pane (the EQ tab takes the pane, Q hides it).
// Without the engine the user is told why nothing happens.
void start_flow(vdom::Scope& window, const DialogCells& dialog_cells, std::string_view title,
                const std::function<vdom::Task<void>()>& flow) {
  // The flow comes in as a function, so its task is not created until the engine is known to be
  // connected.
  if (ui::link::connected())
    window.spawn(flow());
  else
    show_info(dialog_cells, title, NOT_CONNECTED);
}

// Positions and sources ask for their name through a prompt cell, while a new project needs a flow
// that can run on after the click.
vdom::Node add_button(const SharedCells& shared_cells, const DialogCells& dialog_cells, std::uint64_t tab) {
  switch (tab) {
    case POSITIONS_TAB:
      return prompt_button(dialog_cells, icons::ADD,
                           "New measurement position; captures go there from now on", prompt::NewPosition{});
    case SOURCES_TAB:
      return prompt_button(dialog_cells, icons::ADD, NEW_SOURCE_HINT, prompt::NewSource{});
    default:
      // The capture looks up the window's handlers while the button is being built, when the
      // current scope is the one rendering; the click uses the stored reference and looks nothing
      // up.
      return row_button(button::default_buttonProps::builder().icon(icons::ADD).hint("New project (Ctrl+N)"),
                        [&window = vdom::current_scope().handlers(), &shared_cells, &dialog_cells] {
                          start_flow(window, dialog_cells, "New Project", [&shared_cells, &dialog_cells] {
                            return new_project(shared_cells, dialog_cells);
                          });
                        });
  }
}

std::vector<vdom::Node> position_rows(const SharedCells& shared_cells, const ViewCells& view_cells,
                                      const DesignCells& design_cells, const ToolCells& tool_cells,
                                      const DialogCells& dialog_cells, const PaneCells& pane_cells,
                                      const ProjectValues& pv) {
  const auto& traces = shared_cells.engine.traces();
  const std::string& current = shared_cells.engine.position();
  const std::vector<std::string>& folded = pane_cells.folded();
  std::vector<vdom::Node> rows;
  for (const std::string& name : pv.position_names) {
    // The cell lists the folded positions by name, so a position it doesn't mention, such as a new
    // one, shows its traces.
    const bool is_folded = std::ranges::find(folded, name) != folded.end();
    // These are indices into `traces`, not copies. They are gathered for a folded position too,
    // because its row shows their number either way.
    const std::vector<std::uint64_t> here = at_position(traces, name);
    rows.push_back(
        list_row(row_key(POSITION_KEY, name), name == current ? "folder selected" : "folder", name, name == current,
                 {vdom::on("click",
                           [&shared_cells, &view_cells, &design_cells, &tool_cells, name](vdom::Event&) {
                             go_to_position(shared_cells, view_cells, design_cells, tool_cells, name);
                           }),
                  on_menu(pane_cells, prompt::RenamePosition{name}), takes_focus()},
                 {row_button(button::default_buttonProps::builder()
                                 .icon(is_folded ? icons::CHEVRON_RIGHT : icons::CHEVRON_DOWN)
                                 .hint("Fold or unfold this position")
                                 .name(part_name(name, TRACES_PART))
                                 .expanded(!is_folded),
                             [&pane_cells, name] { toggle_folded(pane_cells, name); }),
                  name_span(name), count_span(std::to_string(here.size())),
                  prompt_button(dialog_cells, icons::DELETE, "Delete this position and every trace in it",
                                prompt::DeletePosition{name}, part_name(name, DELETE_PART))}));
    // Trace rows go into the same flat list, right after their position's row. A position with
    // three traces adds four rows when unfolded and one when folded.
    if (!is_folded)
      for (auto& row : trace_rows(shared_cells, design_cells, dialog_cells, pane_cells, here))
        rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<vdom::Node> source_rows(const SharedCells& shared_cells, const DesignCells& design_cells,
                                    const DialogCells& dialog_cells, const PaneCells& pane_cells,
                                    const ProjectValues& pv) {
  const auto& traces = shared_cells.engine.traces();
  std::vector<vdom::Node> rows;
  for (std::size_t k = 0; k < pv.source_names.size(); ++k) {
    const std::string& name = pv.source_names[k];
    const bool current = name == pv.current_source_name;
    // The colour class follows the source's place in the list and wraps round: the source at index
    // SOURCE_COLOURS gets c0 again, like the first.
    rows.push_back(list_row(
        row_key(SOURCE_KEY, name), fmt::format("{} c{}", current ? "trace selected" : "trace", k % SOURCE_COLOURS),
        name, current,
        {vdom::on("click",
                  [&design_cells, &pane_cells, name](vdom::Event&) {
                    // The source is chosen before the EQ tab opens. With that tab open the left
                    // pane takes its EQ form, so this click also replaces the list it was made in.
                    design_cells.design_source.set(name);
                    pane_cells.right_tab.set(EQ_TAB);
                  }),
         on_menu(pane_cells, prompt::RenameSource{name}), takes_focus()},
        {icon_box(icons::SPEAKER), name_span(name), count_span(std::to_string(traces_of(traces, name))),
         prompt_button(dialog_cells, icons::DELETE, DELETE_SOURCE_HINT, prompt::DeleteSource{name},
                       part_name(name, DELETE_PART))}));
  }
  return rows;
}

std::vector<vdom::Node> project_rows(const SharedCells& shared_cells, const DialogCells& dialog_cells,
                                     const PaneCells& pane_cells) {
  const proto::ProjectFile& file = shared_cells.engine.file();
  const bool dirty = shared_cells.project_dirty();
  std::vector<vdom::Node> rows;
  // An empty file name means the open project has no stored name, so it gets a row of its own at
  // the top, without click, menu or delete button. Its key is "Untitled:", which differs from
  // "project:Untitled", the key of a stored project of that name.
  if (file.name.empty())
    rows.push_back(
        list_row(row_key(UNTITLED), "trace selected", UNTITLED, true, {},
                 {icon_box(PROJECT_ICON),
                  vdom::el("span", {vdom::attr("class", "name"), vdom::span_role()}, {vdom::text(UNTITLED)}),
                  count_span(dirty ? UNSAVED_MARK : "")}));
  for (const std::string& name : shared_cells.engine.projects()) {
    const bool open = name == file.name;
    // Prepared for the open project's row, which finishes it with its own hint, disabled and
    // without an action. Other rows drop it and use a prompt button under the same accessible
    // name.
    auto remove =
        button::default_buttonProps::builder().icon(icons::DELETE).name(part_name(name, DELETE_PART));
    rows.push_back(list_row(
        row_key(PROJECT_KEY, name), open ? "trace selected" : "trace", name, open,
        {vdom::on("click",
                  [&window = vdom::current_scope().handlers(), &shared_cells, &dialog_cells, &pane_cells, name,
                   open](vdom::Event&) {
                    // A click on the project that was open when the row was built does nothing, so
                    // it doesn't load the project again over itself.
                    if (!open)
                      start_flow(window, dialog_cells, "Open", [&shared_cells, &dialog_cells, name] {
                        return open_project(shared_cells, dialog_cells, name);
                      });
                  }),
         on_menu(pane_cells, prompt::RenameProject{name}), takes_focus()},
        {icon_box(PROJECT_ICON), name_span(name), count_span(open && dirty ? UNSAVED_MARK : ""),
         open
             ? row_button(std::move(remove.hint("The open project can't be deleted").disabled(true)), nullptr)
             : prompt_button(dialog_cells, icons::DELETE, "Delete this project", prompt::DeleteProject{name},
                             part_name(name, DELETE_PART))}));
  }
  return rows;
}

}  // namespace

// With trace 4 selected, a click on 4 clears the selection and leaves `predicted` as it was; a
// click on 7 turns `predicted` off and then selects 7.
void click_trace_row(const DesignCells& design_cells, std::uint64_t index) {
  if (design_cells.selected_trace.peek() == index) {
    design_cells.selected_trace.set(std::nullopt);
    return;
  }
  design_cells.predicted.set(false);
  design_cells.selected_trace.set(index);
}

void toggle_folded(const PaneCells& pane_cells, const std::string& position) {
  // A name is added just when the search fails, so this function puts it in at most once and a
  // single erase is enough to unfold.
  pane_cells.folded.update([&](std::vector<std::string>& folded) {
    const auto at = std::ranges::find(folded, position);
    if (at == folded.end())
      folded.push_back(position);
    else
      folded.erase(at);
  });
}

std::vector<vdom::Node> trace_rows(const SharedCells& shared_cells, const DesignCells& design_cells,
                                   const DialogCells& dialog_cells, const PaneCells& pane_cells,
                                   const std::vector<std::uint64_t>& indices) {
  const auto& traces = shared_cells.engine.traces();
  const std::vector<std::string>& sources = shared_cells.engine.sources();
  const std::optional<std::uint64_t> selected = design_cells.selected_trace();
  std::vector<vdom::Node> rows;
  for (const std::uint64_t i : indices) {
    // An index past the end gets no row; without this check the next line would read outside the
    // vector.
    if (i >= traces.size()) continue;
    const engine::trace::Trace& t = traces[i];
    // With nothing selected the optional is empty and equals no index, so no row is marked, not
    // even the one at index 0.
    const bool is_selected = selected == i;
    // The key, the menu and the delete prompt name the trace by its id. The click and the two
    // toggles go by index `i`, which holds just for the trace list these rows were built from. A
    // trace named like its source gets a placeholder instead of the source span, so the same word
    // isn't shown twice and the number of children stays the same.
    rows.push_back(list_row(
        row_key(TRACE_KEY, std::to_string(t.id)),
        fmt::format("{} c{}", is_selected ? "trace selected" : "trace", colour_of(sources, t.source)), t.name,
        is_selected,
        {vdom::on("click", [&design_cells, i](vdom::Event&) { click_trace_row(design_cells, i); }),
         on_menu(pane_cells, prompt::RenameTrace{t.id}), takes_focus()},
        {row_button(button::default_buttonProps::builder()
                        .icon(t.visible ? icons::PREVIEW : icons::TEXT_CUE_VISIBILITY_OFF)
                        .pressed(t.visible)
                        .hint("Show or hide this trace")
                        .name(part_name(t.name, SHOW_PART)),
                    [&shared_cells, i] { toggle_trace_visible(shared_cells, i); }),
         row_button(
             button::default_buttonProps::builder()
                 .icon(icons::CONFIRM)
                 .pressed(t.used)
                 .hint("Tick: this trace stands for its source in Predicted and the align tools; one per "
                       "source at a position")
                 .name(part_name(t.name, TICK_PART)),
             [&shared_cells, i] { toggle_trace_used(shared_cells, i); }),
         name_span(t.name), t.source == t.name ? vdom::placeholder() : name_span(t.source, "source"),
         prompt_button(dialog_cells, icons::DELETE, "Delete this trace", prompt::DeleteTrace{t.id},
                       part_name(t.name, DELETE_PART))}));
  }
  return rows;
}

std::vector<vdom::Node> left_lists(const SharedCells& shared_cells, const ViewCells& view_cells,
                                   const DesignCells& design_cells, const ToolCells& tool_cells,
                                   const DialogCells& dialog_cells, const PaneCells& pane_cells,
                                   const ProjectValues& pv) {
  const std::uint64_t tab = pane_cells.left_tab();
  // Just the open tab's builder runs, so the cells and engine lists that the other tabs need are
  // not read here.
  std::vector<vdom::Node> rows =
      tab == PROJECTS_TAB ? project_rows(shared_cells, dialog_cells, pane_cells)
      : tab == SOURCES_TAB
          ? source_rows(shared_cells, design_cells, dialog_cells, pane_cells, pv)
          : position_rows(shared_cells, view_cells, design_cells, tool_cells, dialog_cells, pane_cells, pv);
  const char* open = tab == PROJECTS_TAB ? "Projects" : tab == SOURCES_TAB ? "Sources" : "Positions";
  // The tabs stand in the order Projects, Positions, Sources, which is not the order of their
  // numbers. The add button sits in the same bar and changes with the open tab.
  return {vdom::el("div", {vdom::attr("class", "tab-bar"), vdom::attr("role", "tablist")},
                   {tab_button(pane_cells, "Projects", PROJECTS_TAB, tab),
                    tab_button(pane_cells, "Positions", POSITIONS_TAB, tab),
                    tab_button(pane_cells, "Sources", SOURCES_TAB, tab),
                    add_button(shared_cells, dialog_cells, tab)}),
          row_list(open, std::move(rows))};
}

}  // namespace ui::main_window
