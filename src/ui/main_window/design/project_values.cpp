#include "src/ui/main_window/design/project_values.hpp"

#include <algorithm>
#include <utility>

#include "src/ui/main_window/design/eq_handles.hpp"
#include "src/ui/main_window/design_views/predicted_view.hpp"
#include "src/ui/main_window/design/selection.hpp"
#include "src/ui/main_window/design/shown_strip.hpp"

namespace ui::main_window {

std::vector<std::string> position_names(const std::vector<engine::trace::Trace>& traces,
                                        const std::string& current) {
  std::vector<std::string> names = engine::trace::positions(traces);
  if (std::ranges::find(names, current) == names.end()) names.push_back(current);
  return names;
}

ProjectValues project_values(const Cells& cells) {
  std::string source = current_source(cells);
  engine::design::Source shown = shown_strip(cells, source);
  auto handles = eq_handles(shown, cells.panes.right_tab() == EQ_TAB, cells.tools.shaping_open());
  return ProjectValues{position_names(cells.shared.engine.traces(), cells.shared.engine.position()), cells.shared.engine.sources(),
                       std::move(source), std::move(shown), std::move(handles)};
}

}  // namespace ui::main_window
