/*
 * Builds the memos over the mirror's run and file state, plus a plain test of the link. Each memo
 * captures its own copy of the cell and calls it inside the computation, so it does not refer back
 * to the engine argument.
 */
#include "src/ui/main_window/core/shared_cells.hpp"

namespace ui::main_window {

vdom::Memo<bool> finding_memo(const ui::link::Engine& engine) {
  return vdom::Memo<bool>([run = engine.run] { return run().finding; });
}

vdom::Memo<bool> running_memo(const ui::link::Engine& engine) {
  return vdom::Memo<bool>([run = engine.run] { return run().running; });
}

vdom::Memo<std::string> project_label_memo(const ui::link::Engine& engine) {
  return vdom::Memo<std::string>([file = engine.file] {
    const std::string& name = file().name;
    return name.empty() ? std::string("Untitled") : name;
  });
}

vdom::Memo<bool> project_dirty_memo(const ui::link::Engine& engine) {
  return vdom::Memo<bool>([file = engine.file] { return file().dirty; });
}

bool is_connected(const ui::link::Link& link) {
  return std::holds_alternative<ui::link::link_state::Connected>(link);
}

}  // namespace ui::main_window
