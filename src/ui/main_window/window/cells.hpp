#pragma once
// The main window's cells, in slices by area: every signal, memo and kept value that its
// handlers, effects and areas share. Copies share the same cells.
#include <memory>

#include "src/engine/settings/settings.hpp"
#include "src/ui/link/mirror.hpp"
#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/dialog_cells.hpp"
#include "src/ui/main_window/core/pane_cells.hpp"
#include "src/ui/main_window/core/remote_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/core/tool_cells.hpp"
#include "src/ui/main_window/core/view_cells.hpp"
#include "vdom/reactive.hpp"

namespace ui::main_window {

struct Cells {
  SharedCells shared;
  ViewCells view;
  DesignCells design;
  ToolCells tools;
  DialogCells dialogs;
  PaneCells panes;
  RemoteCells remote;
};

// The window's cells, each at its initial value, around the mirror, the loaded preferences
// and the window (none in tests without a shell). Made once, on the window's first render.
Cells fresh_cells(ui::link::Engine engine, engine::settings::Settings prefs,
                  std::shared_ptr<vexa_desktop::desktop_context::DesktopService> window = nullptr,
                  std::shared_ptr<vdom::Document> page = nullptr);

}  // namespace ui::main_window
