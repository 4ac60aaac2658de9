/*
 * Resolves a source name and a zone index against the project on each call and keeps no state, so
 * a source or zone that has since gone gives a fallback or none.
 */
#include "src/ui/main_window/design_views/source_pick.hpp"

#include <algorithm>

namespace ui::main_window {

std::string current_source_in(const std::vector<std::string>& sources, const std::string& picked) {
  if (std::ranges::find(sources, picked) != sources.end()) return picked;
  return sources.empty() ? std::string() : sources.front();
}

std::optional<std::pair<std::uint64_t, std::string>> zone_in(const engine::design::Design& design,
                                                             const std::string& source,
                                                             std::optional<std::uint64_t> selected) {
  const auto strip = std::ranges::find(design.sources, source, &engine::design::Source::name);
  // The index is tested before it is used: with 3 zones, 2 passes while 3 gives none.
  if (strip == design.sources.end() || !selected || *selected >= strip->zones.size()) return std::nullopt;
  return std::pair{*selected, strip->zones[*selected].position};
}

}  // namespace ui::main_window
