#pragma once
// The window stays hidden until its page looks as it should: the theme class on the body and
// every linked style sheet loaded, or a time-out, whichever comes first.
#include <chrono>
#include <memory>

#include "shell/desktop_context.hpp"
#include "vdom/task.hpp"

namespace ui::main_window {

inline constexpr std::chrono::milliseconds REVEAL_LIMIT{1500};

// Started by the main window from an effect after its render; ends once the window is shown
// (and given the focus unless it is minimised).
vdom::Task<void> reveal_window_when_styled(
    std::shared_ptr<vexa_desktop::desktop_context::DesktopService> window);

}  // namespace ui::main_window
