/*
 * Collects matching indices in one pass over the list; they stay valid only while that list keeps
 * its order.
 */
#include "src/ui/main_window/design_views/position.hpp"

namespace ui::main_window {

std::vector<std::uint64_t> at_position(const std::vector<engine::trace::Trace>& traces,
                                       std::string_view position) {
  std::vector<std::uint64_t> found;
  for (std::size_t i = 0; i < traces.size(); ++i)
    if (traces[i].position == position) found.push_back(i);
  return found;
}

}  // namespace ui::main_window
