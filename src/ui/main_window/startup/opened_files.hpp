#pragma once
// Files the system hands to the window (command-line paths and another launch's open request
// come as file URLs) before the main window takes charge of open requests.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/loop_event.hpp"

namespace ui::main_window {

struct OpenedFiles {
  std::mutex lock;
  std::vector<std::filesystem::path> paths;
};
// Filled by `collect_opened_files` until the main window takes the list.
inline OpenedFiles OPENED_FILES;
// Set by the main window, just before it takes OPENED_FILES; from then on it handles open
// requests itself and nothing more is collected.
inline std::atomic<bool> OPENED_FILES_TAKEN{false};

// The local path of a file URL: from the root, without a host or with "localhost",
// percent-escapes decoded; none for anything else.
std::optional<std::filesystem::path> local_file(std::string_view url);

// Whether an opened-files event is this launch's own command line, which the window reads
// itself (only its first argument counts); true for the first such event only.
bool launch_arguments(const vexa_desktop::FilesOpened& opened);

// The shell's custom event handler: appends the local files of an opened-files event to
// OPENED_FILES, in the event's order, until OPENED_FILES_TAKEN is set; the launch's own
// command line is left to the window.
void collect_opened_files(const vexa_desktop::LoopEvent& event);

}  // namespace ui::main_window
