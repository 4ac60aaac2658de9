#include "src/ui/main_window/dialogs/prompt_slot.hpp"

#include "src/ui/main_window/dialogs/prompts.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace ui::main_window {

PromptCallbacks use_prompt_callbacks(const Cells& cells) {
  return PromptCallbacks{
      vdom::use_callback<void(Prompt)>([&cells](Prompt p) { cells.dialogs.prompt.set(std::move(p)); }),
      vdom::use_callback<void(std::string)>([&cells](std::string text) { submit_prompt(cells, text); }),
      vdom::use_callback<void()>([&cells] { cancel_prompt(cells.shared, cells.design, cells.dialogs); }),
  };
}

vdom::Node prompt_slot(const Cells& cells, const PromptCallbacks& callbacks) {
  const auto& open = cells.dialogs.prompt();
  if (!open) return vdom::placeholder();
  PromptFace face = prompt_face(cells, *open);
  return vdom::keyed(
      prompt_key(*open),
      vdom::component(
          name_prompt,
          name_promptProps{*open, std::move(face.title), std::move(face.value), cells.shared.engine.sources(),
                           prompt_positions(cells.shared.engine.traces(), cells.shared.engine.position()),
                           callbacks.on_change, callbacks.on_submit, callbacks.on_cancel}));
}

}  // namespace ui::main_window
