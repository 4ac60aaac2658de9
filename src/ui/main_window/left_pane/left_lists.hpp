#pragma once
// The left pane's lists in their usual form: the Projects, Positions and Sources tabs with the
// add button, and the rows of the open tab.
#include <cstdint>
#include <vector>

#include "src/ui/main_window/design/project_values.hpp"
#include "src/ui/main_window/core/cells.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

// The tab bar, then the list of the open tab.
std::vector<vdom::Node> left_lists(const Cells& cells, const ProjectValues& pv);

// One row per trace index, in the order given.
std::vector<vdom::Node> trace_rows(const Cells& cells, const std::vector<std::uint64_t>& indices);

// A trace row's click: the selected trace lets go; another one is selected and shown instead
// of Predicted.
void click_trace_row(const Cells& cells, std::uint64_t index);

// Unfolds a folded position, folds another (appended at the end).
void toggle_folded(const Cells& cells, const std::string& position);

}  // namespace ui::main_window
