#pragma once
// Which source the design tools work on, from the project's source names and the picked name.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/engine/design/design.hpp"

namespace ui::main_window {

// `picked` when the project still has it (byte for byte), else the first source, else empty:
// a stale pick needs no repair.
std::string current_source_in(const std::vector<std::string>& sources, const std::string& picked);

// Zone `selected` of the first strip named `source`, as (index, the zone's position); none
// without such a strip or when the index is past its zones.
std::optional<std::pair<std::uint64_t, std::string>> zone_in(const engine::design::Design& design,
                                                             const std::string& source,
                                                             std::optional<std::uint64_t> selected);

}  // namespace ui::main_window
