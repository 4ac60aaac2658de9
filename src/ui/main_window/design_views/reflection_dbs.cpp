/*
 * Keeps one result per trace in list order, so that a trace's index also finds its reflection
 * changes.
 */
#include "src/ui/main_window/design_views/reflection_dbs.hpp"

#include "src/ui/tf_plot/reflections.hpp"

namespace ui::main_window {

std::vector<std::vector<float>> reflection_dbs_of(const std::vector<engine::trace::Trace>& traces) {
  std::vector<std::vector<float>> out;
  out.reserve(traces.size());
  for (const auto& t : traces) out.push_back(ui::tf_plot::reflection_db(t.points, t.arrivals, t.gate));
  return out;
}

}  // namespace ui::main_window
