#pragma once
// The name prompt's place in the window: the card while a prompt is open, keyed by what it
// asks about, so a prompt of another kind or item starts from its own text.
#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/dialog_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/core/tool_cells.hpp"
#include "src/ui/main_window/core/view_cells.hpp"
#include "src/ui/main_window/dialogs/name_prompt.hpp"

namespace ui::main_window {

// The card's three callbacks, made on every render so their hooks keep their places.
struct PromptCallbacks {
  vdom::Callback<void(Prompt)> on_change;
  vdom::Callback<void(std::string)> on_submit;
  vdom::Callback<void()> on_cancel;
};
PromptCallbacks use_prompt_callbacks(const SharedCells& shared_cells, const ViewCells& view_cells,
                                     const DesignCells& design_cells, const ToolCells& tool_cells,
                                     const DialogCells& dialog_cells);

vdom::Node prompt_slot(const SharedCells& shared_cells, const DesignCells& design_cells,
                       const DialogCells& dialog_cells, const PromptCallbacks& callbacks);

}  // namespace ui::main_window
