#pragma once
// What every area of the window reads: the engine's mirror, the preferences, the tooltip and
// drop-down of the page, the shell window, the status note and the run and project memos.
#include <memory>
#include <string>

#include "shared-ui/src/components/dropdown.hpp"
#include "shared-ui/src/components/tooltip.hpp"
#include "src/engine/settings/settings.hpp"
#include "src/ui/link/mirror.hpp"
#include "vdom/reactive.hpp"

// Held, not used, by the cells: the shell's header and its JSON queries stay with the few
// files that call the window.
namespace vexa_desktop::desktop_context {
struct DesktopService;
}

namespace ui::main_window {

struct SharedCells {
  ui::link::Engine engine;
  vdom::Store<engine::settings::Settings> prefs;
  shared_ui::components::tooltip::TooltipStore tooltip;
  shared_ui::components::dropdown::OpenDropdownSignal open_dropdown;
  std::shared_ptr<vexa_desktop::desktop_context::DesktopService> window;  // none without a shell
  vdom::Signal<std::string> note;
  vdom::Memo<bool> finding;
  vdom::Memo<bool> running;
  vdom::Memo<std::string> project_label;
  vdom::Memo<bool> project_dirty;
};

// The memos of the run state and the open project, read from the mirror.
vdom::Memo<bool> finding_memo(const ui::link::Engine& engine);
vdom::Memo<bool> running_memo(const ui::link::Engine& engine);
vdom::Memo<std::string> project_label_memo(const ui::link::Engine& engine);
vdom::Memo<bool> project_dirty_memo(const ui::link::Engine& engine);

// Whether the mirror's link is Connected, whatever its process and build flags.
bool is_connected(const ui::link::Link& link);

}  // namespace ui::main_window
