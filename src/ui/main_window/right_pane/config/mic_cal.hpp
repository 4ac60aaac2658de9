#pragma once
// Microphone calibrations: choosing one for an input, adding a file to the engine's library
// and removing a name from it.
#include <expected>
#include <filesystem>
#include <string>

#include "src/ui/main_window/core/dialog_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "vdom/task.hpp"

namespace ui::main_window {

// A library name, a missing path or empty (none) becomes the input's calibration; the add
// and remove entries start their tasks instead.
void choose_mic_cal(const SharedCells& shared_cells, const DialogCells& dialog_cells,
                    const std::string& value, bool spl);

// Opens the file panel and adds the chosen file (see add_mic_cal_from).
void add_mic_cal_file(const SharedCells& shared_cells, const DialogCells& dialog_cells, bool spl);
// Reads the file off the main thread and sends it to the engine for the view's input; the
// status bar's note summarises it when the window's own parse takes it and it was sent. A
// file too big or unreadable is shown in a dialog and nothing is sent.
vdom::Task<void> add_mic_cal_from(SharedCells shared_cells, DialogCells dialog_cells, std::string path,
                                  bool spl);
// Asks before removing the library's calibration `name`.
void ask_remove_mic_cal(const SharedCells& shared_cells, const DialogCells& dialog_cells, std::string name);

// The file's text, invalid UTF-8 replaced, or the error text the dialog shows; a file over
// the limit is not read.
std::expected<std::string, std::string> read_mic_cal(const std::filesystem::path& path);

}  // namespace ui::main_window
