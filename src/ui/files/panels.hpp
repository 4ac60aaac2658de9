#pragma once
// The window's file panels: the save panel that writes an export where the user says, and
// the open panel of the menus and cards. Both run as tasks of the window's main thread and
// never block it while the panel is open.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vdom/task.hpp"

namespace ui::files {

// A short wait, so a menu or pop-up that started the action has closed before a modal panel
// opens. Window code waits with it before it calls open().
vdom::Task<void> dialog_pause();

// The written path (as text, invalid bytes replaced), none when the user cancelled, or the
// system's text of the write failure.
using Saved = std::expected<std::optional<std::string>, std::string>;

// Waits dialog_pause(), asks for a file with one filter (extensions without dots; a name
// typed without extension gets the first one) and replaces that file with `bytes` whole:
// on failure the old content stays.
vdom::Task<Saved> save(std::string title, std::string file_name, std::string filter_name,
                       std::vector<std::string> extensions, std::string bytes);

// The one file chosen, or none when the user cancelled.
vdom::Task<std::optional<std::filesystem::path>> open(std::string title, std::string filter_name,
                                                      std::vector<std::string> extensions);

}  // namespace ui::files
