/*
 * Connects the open prompt to its card. The prompt cell decides what is shown, and the card's
 * answers come back through three callbacks that rewrite that cell, submit it or cancel it.
 */
#include "src/ui/main_window/dialogs/prompt_slot.hpp"

#include "src/ui/main_window/dialogs/prompts.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace ui::main_window {

// The callbacks hold references to the cell structs, so those must outlive every card that uses
// them.
PromptCallbacks use_prompt_callbacks(const SharedCells& shared_cells, const ViewCells& view_cells,
                                     const DesignCells& design_cells, const ToolCells& tool_cells,
                                     const DialogCells& dialog_cells) {
  return PromptCallbacks{
      vdom::use_callback<void(Prompt)>([&dialog_cells](Prompt p) { dialog_cells.prompt.set(std::move(p)); }),
      vdom::use_callback<void(std::string)>(
          [&shared_cells, &view_cells, &design_cells, &tool_cells, &dialog_cells](std::string text) {
            submit_prompt(shared_cells, view_cells, design_cells, tool_cells, dialog_cells, text);
          }),
      vdom::use_callback<void()>([&shared_cells, &design_cells, &dialog_cells] {
        cancel_prompt(shared_cells, design_cells, dialog_cells);
      }),
  };
}

vdom::Node prompt_slot(const SharedCells& shared_cells, const DesignCells& design_cells,
                       const DialogCells& dialog_cells, const PromptCallbacks& callbacks) {
  const auto& open = dialog_cells.prompt();
  if (!open) return vdom::placeholder();
  // Worked out again on each render, so the title can follow the engine's data; the card takes the
  // value only as its first text, so typed words are not overwritten.
  PromptFace face = prompt_face(shared_cells, design_cells, *open);
  return vdom::keyed(
      prompt_key(*open),
      vdom::component(
          name_prompt,
          name_promptProps{*open, std::move(face.title), std::move(face.value), shared_cells.engine.sources(),
                           prompt_positions(shared_cells.engine.traces(), shared_cells.engine.position()),
                           callbacks.on_change, callbacks.on_submit, callbacks.on_cancel}));
}

}  // namespace ui::main_window
