/*
 * Keeps the callbacks that components register for loop events and calls them as events arrive.
 * use_window_event_handler() takes a slot at a component's first render and gives it back when the
 * component is dropped. The index from add() identifies the handler until then.
 */
#include "shell/event_handlers.hpp"

#include "shell/desktop_context.hpp"
#include "shell/log.hpp"
#include "shell/shared_context.hpp"
#include "src/logging/guard.hpp"
#include "vdom/runtime.hpp"

namespace vexa_desktop::event_handlers {

std::size_t WindowEventHandlers::add(WindowId window, Callback callback) {
  Slot slot{window, std::make_shared<Callback>(std::move(callback))};
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i]) {
      slots_[i] = std::move(slot);
      return i;
    }
  }
  slots_.push_back(std::move(slot));
  return slots_.size() - 1;
}

void WindowEventHandlers::remove(std::size_t slot) {
  // The slot is emptied, not erased, because erasing would shift the indexes other components
  // hold.
  if (slot < slots_.size()) slots_[slot].reset();
}

void WindowEventHandlers::deliver(const LoopEvent& event) {
  const auto* window_event = std::get_if<WindowEvent>(&event);
  std::vector<std::pair<std::size_t, std::shared_ptr<Callback>>> snapshot;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i] && (!window_event || slots_[i]->window == window_event->window))
      snapshot.emplace_back(i, slots_[i]->callback);
  }
  // The pointer comparison also covers reuse: if a handler removes slot 2 and another is added
  // there meanwhile, the newcomer differs from the snapshot and is not called for this event.
  for (auto& [slot, callback] : snapshot) {
    // One failing handler neither stops the others nor the loop's own handling of the event.
    if (slot < slots_.size() && slots_[slot] && slots_[slot]->callback == callback)
      logging::guarded(logs::launch, "window event handler", [&] { (*callback)(event); });
  }
}

void use_window_event_handler(Callback callback) {
  // Every render replaces the closure inside this shared object, while the registered lambda stays
  // the same and calls whatever it holds now.
  auto& newest = vdom::use_hook<std::shared_ptr<Callback>>([] { return std::make_shared<Callback>(); });
  *newest = std::move(callback);
  auto service = desktop_context::use_window();
  vdom::use_hook<bool>([&] {
    // Held weakly because the component may be dropped after the shared context has gone.
    std::weak_ptr<SharedContext> shared = service->shared;
    std::size_t slot = service->shared->handlers.add(service->id, [newest](const LoopEvent& event) {
      if (*newest) (*newest)(event);
    });
    vdom::current_scope().on_drop([shared, slot] {
      if (auto alive = shared.lock()) alive->handlers.remove(slot);
    });
    return true;
  });
}

void use_menu_event_handler(std::function<void(const std::string& id)> callback) {
  use_window_event_handler([callback = std::move(callback)](const LoopEvent& event) {
    const auto* user = std::get_if<UserWindowEvent>(&event);
    if (!user) return;
    // A menu choice is a user event, not a WindowEvent, so deliver() offers it to the handlers of
    // all windows.
    if (const auto* menu = std::get_if<user_event::Menu>(user)) callback(menu->id);
  });
}

}  // namespace vexa_desktop::event_handlers
