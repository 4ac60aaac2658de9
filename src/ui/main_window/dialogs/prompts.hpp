#pragma once
// What the open name prompt shows and does: its title and initial text, its submission by
// kind, cancelling it, and the capture that opens it from a running measurement.
#include <string>
#include <vector>

#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/dialog_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/core/tool_cells.hpp"
#include "src/ui/main_window/core/view_cells.hpp"

namespace ui::main_window {

struct PromptFace {
  std::string title;
  std::string value;  // the text field's initial text
  friend bool operator==(const PromptFace&, const PromptFace&) = default;
};

// Read from the project and the preferences; call it while rendering to follow them.
PromptFace prompt_face(const SharedCells& shared_cells, const DesignCells& design_cells,
                       const Prompt& prompt);

// The card's identity: its kind, and the item it names. A capture and a console send change
// their own payload while they are shown, so only their kind counts.
std::string prompt_key(const Prompt& prompt);

// The distinct positions of the traces in first-seen order, then the current one when new.
std::vector<std::string> prompt_positions(const std::vector<engine::trace::Trace>& traces,
                                          const std::string& current);

// Acts on the open prompt with the typed text.
void submit_prompt(const SharedCells& shared_cells, const ViewCells& view_cells,
                   const DesignCells& design_cells, const ToolCells& tool_cells,
                   const DialogCells& dialog_cells, const std::string& text);
// Closes the open prompt; a capture's held measurement is discarded.
void cancel_prompt(const SharedCells& shared_cells, const DesignCells& design_cells,
                   const DialogCells& dialog_cells);
// While a measurement runs: snaps it and opens the capture prompt with a proposed source
// and the current position.
void snap_and_capture(const SharedCells& shared_cells, const ViewCells& view_cells,
                      const DialogCells& dialog_cells);

// Effect body on `prompt`: a capture card replaced by a prompt of another kind lets go of
// the engine's held capture, which nobody could store any more.
void discard_replaced_capture(const SharedCells& shared_cells, const DesignCells& design_cells,
                              const DialogCells& dialog_cells);

}  // namespace ui::main_window
