#pragma once
// A window's handle for the components it shows: its native window and web view, how it
// closes, and the shell's shared state.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "shell/config.hpp"
#include "shell/loop_event.hpp"
#include "shell/query.hpp"
#include "shell/toolkit_types.hpp"
#include "vdom/reactive.hpp"

namespace vexa_desktop {
class SharedContext;
}

namespace vexa_desktop::desktop_context {

struct DesktopService {
  WindowId id = 0;
  GtkWindow* window = nullptr;  // valid while the window is open
  WebKitWebView* webview = nullptr;
  std::shared_ptr<SharedContext> shared;  // held while the window is open
  config::WindowCloseBehaviour close_behaviour = config::WindowCloseBehaviour::close;
  // The page's queries; held while the page is being recovered.
  std::shared_ptr<query::QueryEngine> queries;
  // Set while the page is being recovered after its web content died, since the first crash.
  std::optional<std::chrono::steady_clock::time_point> crashed_at;
  // Rises by one each time a recovered page is re-attached: page scripts must be installed again.
  vdom::Signal<std::uint32_t> page_generation{0};
  bool uses_page_generation = false;
  // Asked on every close request; false keeps the window open.
  std::function<bool()> close_handler;

  // Closes the window as its close button does: through the close handler, on a later turn;
  // nothing once the window is gone.
  void request_close() const;
};

// The calling component's window (kept from the first render on).
std::shared_ptr<DesktopService> use_window();

// The window's page generation; the caller renders again when it changes (a component that
// installs scripts in the page installs them again then).
std::uint32_t use_page_generation();

}  // namespace vexa_desktop::desktop_context
