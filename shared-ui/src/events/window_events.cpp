#include "shared-ui/src/events/window_events.hpp"

#include <optional>
#include <string>

#include "shared-ui/src/events/scripts.hpp"
#include "shell/desktop_context.hpp"
#include "vdom/document.hpp"
#include "vdom/runtime.hpp"

namespace shared_ui::events {

namespace {

using Handler = std::function<void(const nlohmann::json&)>;

struct HookState {
  std::string id;
  std::shared_ptr<vdom::Document> document;
  std::shared_ptr<vexa_desktop::desktop_context::DesktopService> window;
  std::shared_ptr<Handler> handler = std::make_shared<Handler>();
  std::optional<EventGate> gate;
  std::optional<std::uint32_t> generation;
  vdom::TaskId task = 0;
};

bool is_keydown(const nlohmann::json& message) {
  if (!message.is_object()) return false;
  auto type = message.find("type");
  return type != message.end() && type->is_string() && type->get_ref<const std::string&>() == "keydown";
}

vdom::Task<void> receive(std::unique_ptr<vdom::Evaluator> listeners, std::shared_ptr<Handler> handler,
                         std::optional<EventGate> gate) {
  for (;;) {
    auto message = co_await listeners->recv();
    if (!message) co_return;  // the page let go of the channel: it is gone or being replaced
    if (gate && gate->allow && is_keydown(*message) && !(*gate->allow)(*message)) continue;
    auto call = handler;  // a call that replaces the handler still finishes on this one
    (*call)(*message);
  }
}

// Evaluates the listener script in the current page and receives its messages in the
// calling component's scope.
vdom::TaskId install(const HookState& state) {
  if (!state.document) return 0;
  return vdom::spawn(receive(state.document->eval(listener_script(state.id)), state.handler, state.gate));
}

}  // namespace

void use_window_events(std::function<void(const nlohmann::json&)> handler) {
  auto state = vdom::use_hook<std::shared_ptr<HookState>>([] {
    auto s = std::make_shared<HookState>();
    s->id = hook_id();
    s->document = vdom::document();
    if (auto* window = vdom::find_context<std::shared_ptr<vexa_desktop::desktop_context::DesktopService>>())
      s->window = *window;
    if (auto* gate = vdom::find_context<EventGate>()) s->gate = *gate;
    s->task = install(*s);
    return s;
  });
  *state->handler = std::move(handler);
  vdom::use_drop([state] {
    // Otherwise every mount would leave listeners behind that post into closed channels. A
    // closed window's page went with its web view: there is nothing to remove.
    const bool page_gone = state->window && state->window->shared && !state->window->webview;
    if (state->document && !page_gone) state->document->eval(removal_script(state->id));
  });

  const std::uint32_t generation = vexa_desktop::desktop_context::use_page_generation();
  if (!state->generation) {
    state->generation = generation;
  } else if (*state->generation != generation) {
    vdom::Executor::current().cancel(state->task);
    state->task = install(*state);
    state->generation = generation;
  }
}

}  // namespace shared_ui::events
