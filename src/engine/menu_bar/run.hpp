#pragma once
// The menu-bar agent: the supervisor, and in a graphical session the status item whose menu
// shows and steers it.
#include <optional>

#include "src/logging/logging.hpp"

namespace engine::menu_bar {

// Whether this is the process's main thread in a graphical session: a display named by
// DISPLAY or WAYLAND_DISPLAY that GTK can open.
bool graphical_session();

// The agent's entry on the main thread, holding the role's log guard; ends with the
// supervisor's code.
int run(std::optional<logging::LogGuard> guard);

}  // namespace engine::menu_bar
