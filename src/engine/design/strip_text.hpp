#pragma once
// Every strip at each of its positions as plain text in its processor's units.
#include <string>
#include <string_view>

#include "src/engine/design/design.hpp"
#include "src/engine/design/parts.hpp"

namespace engine::design {

inline constexpr std::string_view STRIP_TEXT_FILE = "korvane-strips.txt";

// One block per strip and position (Source::flat with `parts`), joined with a line feed.
std::string strip_text(const Design& design, Parts parts);

}  // namespace engine::design
