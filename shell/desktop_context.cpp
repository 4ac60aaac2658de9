/*
 * Finds the calling component's window and turns a close request into an event posted to the
 * shell's loop, so nothing closes during the call.
 */
#include "shell/desktop_context.hpp"

#include "shell/shared_context.hpp"
#include "vdom/runtime.hpp"

namespace vexa_desktop::desktop_context {

void DesktopService::request_close() const {
  if (shared) shared->proxy().post(user_event::CloseWindow{id});
}

std::shared_ptr<DesktopService> use_window() {
  return vdom::use_hook<std::shared_ptr<DesktopService>>(
      [] { return vdom::use_context<std::shared_ptr<DesktopService>>(); });
}

std::uint32_t use_page_generation() {
  auto window = use_window();
  if (!window) return 0;
  // Marks the window as having a component that relies on the generation.
  window->uses_page_generation = true;
  return window->page_generation();
}

}  // namespace vexa_desktop::desktop_context
