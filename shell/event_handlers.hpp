#pragma once
// The components' window-event handlers: callbacks that see the loop's events, registered for
// the window their component lives in.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/loop_event.hpp"

namespace vexa_desktop::event_handlers {

using Callback = std::function<void(const LoopEvent&)>;

// A slot list: a removed handler's slot is reused by the next registration.
class WindowEventHandlers {
 public:
  std::size_t add(WindowId window, Callback callback);
  // An empty or unknown slot does nothing.
  void remove(std::size_t slot);
  // A window event reaches the handlers of its window, every other event all handlers. The
  // handlers are called from a snapshot, so one may add or remove handlers; a handler removed
  // meanwhile is not called.
  void deliver(const LoopEvent& event);

 private:
  struct Slot {
    WindowId window = 0;
    std::shared_ptr<Callback> callback;
  };
  std::vector<std::optional<Slot>> slots_;
};

// Calls `callback` with every loop event meant for the calling component's window, from its
// first render until it is dropped; the newest closure given is the one called.
void use_window_event_handler(Callback callback);

// The same, for menu choices only: `callback` receives the chosen item's identifier.
void use_menu_event_handler(std::function<void(const std::string& id)> callback);

}  // namespace vexa_desktop::event_handlers
