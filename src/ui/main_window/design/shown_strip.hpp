#pragma once
// The strip the EQ tab shows and edits: the current source's, with the selected zone's bands
// and parametric switch in place of its own.
#include <string>

#include "src/engine/design/source.hpp"
#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"

namespace ui::main_window {

// A copy of the strip of `source` (a new one when the design has none); while a zone inside its
// zone list is selected, the zone's `bands` and `peq` trade places with the strip's.
engine::design::Source shown_strip(const SharedCells& shared_cells, const DesignCells& design_cells,
                                   const std::string& source);

}  // namespace ui::main_window
