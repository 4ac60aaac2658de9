#pragma once
// The project's names each render prepares for the left pane and the name prompt.
#include <string>
#include <vector>

#include "src/engine/design/source.hpp"
#include "src/engine/trace/trace.hpp"
#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/pane_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/core/tool_cells.hpp"
#include "src/ui/tf_plot/handles.hpp"

namespace ui::main_window {

struct ProjectValues {
  std::vector<std::string> position_names;  // positions with traces, then the current one
  std::vector<std::string> source_names;
  std::string current_source_name;  // the source the design tools work on
  engine::design::Source shown_strip;  // its strip as the EQ tab shows it
  std::vector<ui::tf_plot::Handle> plot_handle_list;  // the plot's drag handles over it
  friend bool operator==(const ProjectValues&, const ProjectValues&) = default;
};

// The traces' distinct positions in first-seen order, with `current` appended when missing
// (none before the engine's state gives one).
std::vector<std::string> position_names(const std::vector<engine::trace::Trace>& traces,
                                        const std::string& current);

// Reads (and so subscribes the render to) the traces, the position, the sources, the pick, the
// design, the zone choice, the right tab and the card the handles follow.
ProjectValues project_values(const SharedCells& shared_cells, const DesignCells& design_cells,
                             const ToolCells& tool_cells, const PaneCells& pane_cells);

}  // namespace ui::main_window
