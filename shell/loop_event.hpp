#pragma once
// The events of the shell's loop: what GTK reports of the application and its windows, and the
// shell's own events, posted into the loop from any thread.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vexa_desktop {

using WindowId = std::uint32_t;

// The shell's own events (the loop proxy posts them).
namespace user_event {
struct Menu {
  std::string id;  // the chosen menu item's identifier
};
struct CloseWindow {
  WindowId window = 0;
};
struct ForceCloseWindow {
  WindowId window = 0;
};
struct Shutdown {};
}  // namespace user_event
using UserWindowEvent = std::variant<user_event::Menu, user_event::CloseWindow, user_event::ForceCloseWindow,
                                     user_event::Shutdown>;

// The first event of the loop: the application has started.
struct LoopStarted {};

struct CloseRequested {};
struct Destroyed {};
struct WindowEvent {
  WindowId window = 0;
  std::variant<CloseRequested, Destroyed> kind;
};

// Files another launch (or the launch itself) asked this application to open, as URIs.
struct FilesOpened {
  std::vector<std::string> urls;
};

using LoopEvent = std::variant<LoopStarted, WindowEvent, FilesOpened, UserWindowEvent>;

}  // namespace vexa_desktop
