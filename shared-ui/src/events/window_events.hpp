#pragma once
// Window-wide keys and pointer moves for a component. Element listeners only see events
// inside their element; global shortcuts and a drag carried past a plot's edge need the
// window's. The hook installs listeners in the page and hands each of their messages to the
// component's handler on the main thread, in the component's scope, in page order:
//   {"type": "keydown", "code", "ctrl", "shift", "alt", "meta", "typing", "pressing"} ("ctrl" is
//       the platform's command key; the keypad's Enter comes as "Enter"; "pressing": an Enter or
//       Space that the focused control takes as its own press, as a click, because the keyboard
//       put the focus there or an open modal card or list holds it; the page presses it, once),
//       {"type": "keyup", "code"},
//   {"type": "mouseup", "button"},
//   {"type": "mousemove", "pageX", "pageY"} (while a button is down, and once after its
//       release; touch and pen moves add "pointerId" and "pointerType"),
//   {"type": "pointercancel", "pointerId"}.
// Once per page, whatever the number of hooks, the page also tracks how the focus came (a key or
// a pointer press last), marks the root `data-key-focus` while Enter and Space work the focused
// control (the focus ring's one rule), clicks a focused control that is no native button on them,
// and selects a page tab's neighbour on Left and Right.
// A page replaced after a web-content crash gets the listeners again; dropping the component
// removes them from the page.
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

namespace shared_ui::events {

// Provided above a component to filter its "keydown" messages: false drops the message.
struct EventGate {
  std::shared_ptr<std::function<bool(const nlohmann::json&)>> allow;
};

// Call on every render, always in the same hook position. The newest handler is the one
// called.
void use_window_events(std::function<void(const nlohmann::json&)> handler);

}  // namespace shared_ui::events
