#include "shell/desktop_context.hpp"

#include "shell/shared_context.hpp"
#include "vdom/runtime.hpp"

namespace vexa_desktop::desktop_context {

void DesktopService::request_close() const { shared->proxy().post(user_event::CloseWindow{id}); }

std::shared_ptr<DesktopService> use_window() {
  return vdom::use_hook<std::shared_ptr<DesktopService>>(
      [] { return vdom::use_context<std::shared_ptr<DesktopService>>(); });
}

}  // namespace vexa_desktop::desktop_context
