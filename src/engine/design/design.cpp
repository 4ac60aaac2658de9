/*
 * Looks strips up by name and grows the list on a miss, which can invalidate references handed out
 * earlier.
 */
#include "src/engine/design/design.hpp"

#include <string>

namespace engine::design {

Source& Design::source_mut(std::string_view name) {
  for (Source& s : sources)
    if (s.name == name) return s;
  return sources.emplace_back(Source::make(std::string(name)));
}

}  // namespace engine::design
