#pragma once
// A window's handle for the components it shows: its native window and web view, how it
// closes, and the shell's shared state.
#include <functional>
#include <memory>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/config.hpp"
#include "shell/loop_event.hpp"

namespace vexa_desktop {
class SharedContext;
}

namespace vexa_desktop::desktop_context {

struct DesktopService {
  WindowId id = 0;
  GtkWindow* window = nullptr;  // valid while the window is open
  WebKitWebView* webview = nullptr;
  std::shared_ptr<SharedContext> shared;
  config::WindowCloseBehaviour close_behaviour = config::WindowCloseBehaviour::close;
  // Asked on every close request; false keeps the window open.
  std::function<bool()> close_handler;

  // Closes the window as its close button does: through the close handler, on a later turn.
  void request_close() const;
};

// The calling component's window (kept from the first render on).
std::shared_ptr<DesktopService> use_window();

}  // namespace vexa_desktop::desktop_context
