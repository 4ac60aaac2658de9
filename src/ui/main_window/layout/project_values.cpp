#include "src/ui/main_window/layout/project_values.hpp"

#include <algorithm>

#include "src/ui/main_window/design/selection.hpp"

namespace ui::main_window {

std::vector<std::string> position_names(const std::vector<engine::trace::Trace>& traces,
                                        const std::string& current) {
  std::vector<std::string> names = engine::trace::positions(traces);
  if (std::ranges::find(names, current) == names.end()) names.push_back(current);
  return names;
}

ProjectValues project_values(const Cells& cells) {
  return ProjectValues{position_names(cells.engine.traces(), cells.engine.position()), cells.engine.sources(),
                       current_source(cells)};
}

}  // namespace ui::main_window
