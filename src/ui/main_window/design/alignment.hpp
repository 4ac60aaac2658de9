#pragma once
// The alignment session: opened for one source against a reference, searched, its candidates
// tried on the two strips, then kept or put back.
#include <cstdint>
#include <optional>
#include <string>

#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/dialog_cells.hpp"
#include "src/ui/main_window/core/pane_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/core/tool_cells.hpp"
#include "src/ui/main_window/core/view_cells.hpp"
#include "vdom/task.hpp"

namespace ui::main_window {

// Opens a session for `source` against the first other source, saving every strip. An open
// session is replaced without restoring its strips.
void open_alignment(const SharedCells& shared_cells, const ViewCells& view_cells, const ToolCells& tool_cells,
                    const std::string& source);

// Puts the two strips back and runs one search on the blocking pool; its answer lands only in
// the session that asked for it.
void run_alignment(const SharedCells& shared_cells, const ViewCells& view_cells,
                   const DesignCells& design_cells, const ToolCells& tool_cells, const PaneCells& pane_cells,
                   AlignMode mode);
vdom::Task<void> alignment_search(SharedCells shared_cells, ViewCells view_cells, DesignCells design_cells,
                                  ToolCells tool_cells, PaneCells pane_cells, AlignMode mode);

// The saved gain, delay and polarity of both strips, then the candidate on top; Predicted on.
void preview_candidate(const SharedCells& shared_cells, const ViewCells& view_cells,
                       const DesignCells& design_cells, const ToolCells& tool_cells,
                       const PaneCells& pane_cells, const std::optional<AlignCandidate>& candidate);
void choose_candidate(const SharedCells& shared_cells, const ViewCells& view_cells,
                      const DesignCells& design_cells, const ToolCells& tool_cells,
                      const PaneCells& pane_cells, std::uint64_t index, const AlignCandidate& candidate);
// A new reference; a search that was shown runs again against it.
void change_reference(const SharedCells& shared_cells, const ViewCells& view_cells,
                      const DesignCells& design_cells, const ToolCells& tool_cells,
                      const PaneCells& pane_cells, const std::string& value);
// Closes the session with the strips as the last candidate left them.
void keep_alignment(const ViewCells& view_cells, const ToolCells& tool_cells);
// Closes the session and puts both strips back whole. While the engine is not connected the
// session stays open: its restoring edits would be dropped and the saved strips lost with it.
void cancel_alignment(const SharedCells& shared_cells, const ViewCells& view_cells,
                      const ToolCells& tool_cells);
void clear_alignment(const SharedCells& shared_cells, const ViewCells& view_cells,
                     const DesignCells& design_cells, const ToolCells& tool_cells);

// Effects: leaving the Align tab puts the strips back; another project closes the session.
void alignment_effect(const SharedCells& shared_cells, const ViewCells& view_cells,
                      const ToolCells& tool_cells, const PaneCells& pane_cells);
void reset_on_project_change(const SharedCells& shared_cells, const ViewCells& view_cells,
                             const DesignCells& design_cells, const ToolCells& tool_cells,
                             const DialogCells& dialog_cells);

}  // namespace ui::main_window
