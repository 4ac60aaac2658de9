#pragma once
// The main window as a window: its body classes and title, the preferences it keeps in step,
// and the quit question asked before it closes.
#include <string>
#include <string_view>

#include "src/engine/settings/settings.hpp"
#include "src/ui/main_window/core/dialog_cells.hpp"
#include "src/ui/main_window/core/pane_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "vdom/async.hpp"

namespace ui::main_window {

// Makes Enter in a stepper field leave the field once the key is handled; evaluated once.
inline constexpr std::string_view STEPPER_BLUR_SCRIPT =
    "if (!window._stepperEnterBlur) { window._stepperEnterBlur = true; document.addEventListener('keydown', "
    "(e) => { if (e.key === 'Enter' && e.target instanceof HTMLInputElement && "
    "e.target.classList.contains('stepper')) setTimeout(() => e.target.blur()); }, true); }";

// "dark" or "light", a blank, then the size class ("ui-tiny", "ui-small", or none for Normal).
std::string body_class(bool dark_mode, engine::settings::UiSize size);
// Effect body: sets the page body's class from the theme and size preferences.
void apply_body_classes(const SharedCells& shared_cells);
// "Korvane - <label>", with "*" while the project has unsaved changes.
std::string window_title(const std::string& label, bool dirty);
// Effect body: the native window's title from the project memos.
void update_window_title(const SharedCells& shared_cells);
// Effect body: stores and saves the folded rows when they differ from the preferences.
void save_folded(const SharedCells& shared_cells, const PaneCells& pane_cells);

// The temporary files that writes of processes no longer running left in the configuration
// folder, such as a window killed while it wrote its preferences: removed at the window's start.
void remove_interrupted_writes();

// Task: tries a preference change that could not be written again, every SAVE_RETRY for the
// window's life.
vdom::Task<void> keep_preferences_saved();

// Flip one preference and save the preferences.
void toggle_left_pane(const SharedCells& shared_cells);
void toggle_right_pane(const SharedCells& shared_cells);
void toggle_show_ir(const SharedCells& shared_cells);
void toggle_dark_mode(const SharedCells& shared_cells);
// One of the plot layers of the view menu.
void toggle_plot_layer(const SharedCells& shared_cells, bool engine::settings::Settings::*layer);

// The close handler: with no engine connected the process ends at once; otherwise the quit
// question is asked (once at a time). Always false: the flow ends the process itself.
bool quit(const SharedCells& shared_cells, const DialogCells& dialog_cells);

}  // namespace ui::main_window
