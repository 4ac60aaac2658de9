#include "src/ui/main_window/design/selection.hpp"

#include <algorithm>
#include <vector>

namespace ui::main_window {

std::string current_source(const Cells& cells) {
  const std::vector<std::string>& sources = cells.engine.sources();
  const std::string& picked = cells.design_source();
  if (std::ranges::find(sources, picked) != sources.end()) return picked;
  return sources.empty() ? std::string() : sources.front();
}

}  // namespace ui::main_window
