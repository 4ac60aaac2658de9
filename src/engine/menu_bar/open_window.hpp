#pragma once
// "Open Korvane": the desktop window is the `korvane` executable beside this one (the agent is
// a hard link named "Korvane Engine"; its own path would start the agent again).
#include <filesystem>
#include <optional>

namespace engine::menu_bar {

inline constexpr const char* WINDOW_EXECUTABLE = "korvane";

// The window's executable beside `exe`; none when `exe` names no file in a folder.
std::optional<std::filesystem::path> window_beside(const std::filesystem::path& exe);

// Starts the window beside the running executable in a session of its own, detached, so that
// it outlives the agent; failures are logged.
void open_window();

}  // namespace engine::menu_bar
