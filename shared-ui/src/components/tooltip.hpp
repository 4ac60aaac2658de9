#pragma once
// The window-wide tooltip: one store that hinted elements ask to show their text next to
// their rectangle, and the one element that draws it below (or above) the hovered element.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vdom/event.hpp"
#include "vdom/node.hpp"
#include "vdom/reactive.hpp"
#include "vdom/task.hpp"

namespace shared_ui::components::tooltip {

struct TooltipState;
using TooltipStore = vdom::Store<TooltipState>;
using Element = std::shared_ptr<vdom::MountedElement>;

struct TooltipState {
  bool visible = false;
  std::string text;
  float center_x = 0;  // page pixels
  float top_y = 0;
  float bottom_y = 0;
  bool operator==(const TooltipState&) const = default;

  // Takes a new generation at once (so a later hide cancels it) and returns the wait for
  // the element's rectangle, which writes the store only if no show or hide came since.
  // Nothing happens without a store, an element or a text.
  static vdom::Task<void> show(std::optional<TooltipStore> tooltip, std::string text, Element element);
  // Cancels any pending show and hides the tooltip, leaving its text and place.
  static void hide(const std::optional<TooltipStore>& tooltip);
};

// Orders shows and hides across elements: a show writes only while it holds the newest value.
extern std::atomic<std::uint64_t> GENERATION;

// The window's root provides the store before this renders; rendered once per window. The
// keyboard moving the focus on hides it (hint_keys.js).
vdom::Node global_tooltip();
// The page's side of that, as built into the program.
extern const std::string_view hint_keys_js;

// How far below the element the tooltip needs room before it goes above instead.
inline constexpr float below_room = 8;
// The window height assumed when the page does not say.
inline constexpr double fallback_window_height = 800;

struct hint_spanProps {
  std::string class_;  // the span's class attribute
  std::string text;    // its content and its hover hint
  bool operator==(const hint_spanProps&) const = default;
};
vdom::Node hint_span(const hint_spanProps& props);

// The store the window's root provides, if any (components call this while rendering).
std::optional<TooltipStore> use_tooltip_store();

// A hinted element's hovered flag, which its pointer-enter and mouse-leave listeners set and
// clear: an element removed while hovered hides the tooltip, which never outlives its element.
vdom::Signal<bool> use_hovered(const std::optional<TooltipStore>& store);

}  // namespace shared_ui::components::tooltip
