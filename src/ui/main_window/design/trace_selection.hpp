#pragma once
// The two effects that keep the trace selection on the same trace as the trace list changes:
// one remembers the selected trace's id, the other finds it again (or the newest trace while a
// capture waits for it).
#include "src/ui/main_window/core/cells.hpp"

namespace ui::main_window {

void keep_selected_trace_id(const Cells& cells);
void keep_selected_trace(const Cells& cells);

}  // namespace ui::main_window
