/*
 * Maps DOM event names to kinds and reads an event's JSON into the record type of its kind.
 * event_kind looks the name up in a fixed table, and page_record picks the type by kind and
 * returns it in a std::any, with defaults for fields that are missing or mistyped. The
 * process-wide converter slot at the end serves the other direction: event_data in the header
 * fetches the converter and gets typed data back out of the value attached to an event.
 */
#include "vdom/event_data.hpp"

#include <atomic>
#include <unordered_map>

namespace vdom {

namespace {

const std::unordered_map<std::string_view, EventKind>& kinds_by_name() {
  using enum EventKind;
  // Built on the first call and read-only afterwards, so concurrent lookups need no lock. The keys
  // are views of string literals, which live as long as the program; a name built at run time
  // would dangle.
  static const std::unordered_map<std::string_view, EventKind> table = [] {
    std::unordered_map<std::string_view, EventKind> t;
    auto add = [&](EventKind kind, std::initializer_list<std::string_view> names) {
      for (auto n : names) t.emplace(n, kind);
    };
    add(animation, {"animationstart", "animationend", "animationiteration"});
    add(cancel, {"cancel"});
    add(clipboard, {"copy", "cut", "paste"});
    add(composition, {"compositionstart", "compositionend", "compositionupdate"});
    add(drag, {"drag", "dragend", "dragenter", "dragexit", "dragleave", "dragover", "dragstart", "drop"});
    add(focus, {"focus", "blur", "focusin", "focusout"});
    add(form, {"change", "input", "invalid", "reset", "submit"});
    add(image, {"load", "error"});
    add(keyboard, {"keydown", "keypress", "keyup"});
    add(media, {"abort",   "canplay",    "canplaythrough", "durationchange", "emptied", "encrypted",
                "ended",   "loadeddata", "loadedmetadata", "loadstart",      "pause",   "play",
                "playing", "progress",   "ratechange",     "seeked",         "seeking", "stalled",
                "suspend", "timeupdate", "volumechange",   "waiting"});
    add(mounted, {"mounted"});
    add(mouse, {"click", "contextmenu", "dblclick", "doubleclick", "mousedown", "mouseenter", "mouseleave",
                "mousemove", "mouseout", "mouseover", "mouseup"});
    add(pointer, {"pointerdown", "pointermove", "pointerup", "pointercancel", "gotpointercapture",
                  "lostpointercapture", "pointerenter", "pointerleave", "pointerover", "pointerout"});
    add(resize, {"resize"});
    add(scroll, {"scroll", "scrollend"});
    add(selection, {"select", "selectstart", "selectionchange"});
    add(toggle, {"toggle", "beforetoggle"});
    add(touch, {"touchstart", "touchmove", "touchend", "touchcancel"});
    add(transition, {"transitionstart", "transitionrun", "transitionend", "transitioncancel"});
    add(visible, {"visible"});
    add(wheel, {"wheel"});
    return t;
  }();
  return table;
}

// Fields of the wrong JSON type keep their defaults, as in the records of event.hpp.
template <class T>
void field(const nlohmann::json& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it == j.end()) return;
  if constexpr (std::is_same_v<T, bool>) {
    if (it->is_boolean()) out = it->get<bool>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (it->is_string()) out = it->get<std::string>();
  } else if constexpr (std::is_integral_v<T>) {
    // Integers must be written as such: 3 is taken, 3.0 keeps the default, whereas get() in
    // event.cpp would convert it to 3.
    if (it->is_number_integer()) out = it->get<T>();
  } else {
    if (it->is_number()) out = it->get<T>();
  }
}

std::vector<TouchPoint> touch_points(const nlohmann::json& j, const char* key) {
  std::vector<TouchPoint> points;
  auto it = j.find(key);
  if (it == j.end() || !it->is_array()) return points;
  for (const auto& p : *it) {
    // Entries that are not objects are dropped, so a point's index here can differ from its index
    // in the page's list: a null followed by one object yields a single point, at index 0.
    if (!p.is_object()) continue;
    TouchPoint t;
    field(p, "identifier", t.identifier);
    field(p, "clientX", t.clientX);
    field(p, "clientY", t.clientY);
    field(p, "pageX", t.pageX);
    field(p, "pageY", t.pageY);
    field(p, "screenX", t.screenX);
    field(p, "screenY", t.screenY);
    field(p, "force", t.force);
    points.push_back(t);
  }
  return points;
}

// The any holds exactly T, and any_cast matches exact types only: a PointerData stored here cannot
// be fetched as its base MouseData.
template <class T>
std::any read(const nlohmann::json& data) {
  T v{};
  if (data.is_object()) from_json(data, v);
  return v;
}

// The slot is atomic so that a load on one thread can overlap a store on another; the loaded
// pointer keeps its converter alive even if the slot is replaced meanwhile.
std::atomic<std::shared_ptr<const EventDataConverter>>& installed() {
  static std::atomic<std::shared_ptr<const EventDataConverter>> converter;
  return converter;
}

}  // namespace

std::optional<EventKind> event_kind(std::string_view name) {
  const auto& table = kinds_by_name();
  auto it = table.find(name);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

void from_json(const nlohmann::json& j, AnimationData& d) {
  field(j, "animationName", d.animationName);
  field(j, "pseudoElement", d.pseudoElement);
  field(j, "elapsedTime", d.elapsedTime);
}
void from_json(const nlohmann::json& j, CompositionData& d) { field(j, "data", d.data); }
// The three lists are replaced outright, to empty when the page sends none, while a missing key
// flag keeps the value d already has.
void from_json(const nlohmann::json& j, TouchData& d) {
  d.touches = touch_points(j, "touches");
  d.targetTouches = touch_points(j, "targetTouches");
  d.changedTouches = touch_points(j, "changedTouches");
  field(j, "altKey", d.altKey);
  field(j, "ctrlKey", d.ctrlKey);
  field(j, "metaKey", d.metaKey);
  field(j, "shiftKey", d.shiftKey);
}
void from_json(const nlohmann::json& j, TransitionData& d) {
  field(j, "propertyName", d.propertyName);
  field(j, "pseudoElement", d.pseudoElement);
  field(j, "elapsedTime", d.elapsedTime);
}
void from_json(const nlohmann::json& j, VisibleData& d) {
  field(j, "isIntersecting", d.isIntersecting);
  field(j, "intersectionRatio", d.intersectionRatio);
}

std::any page_record(EventKind kind, std::string_view name, const nlohmann::json& data) {
  switch (kind) {
    case EventKind::animation:
      return read<AnimationData>(data);
    case EventKind::composition:
      return read<CompositionData>(data);
    case EventKind::drag:
    case EventKind::mouse:
      return read<MouseData>(data);
    case EventKind::form:
      return read<FormData>(data);
    case EventKind::image:
      // The payload is not read: of the two image names, "load" gives false and "error" gives
      // true.
      return ImageData{.load_error = name == "error"};
    case EventKind::keyboard:
      return read<KeyboardData>(data);
    case EventKind::pointer:
      return read<PointerData>(data);
    case EventKind::resize:
      return read<ResizeData>(data);
    case EventKind::scroll:
      return read<ScrollData>(data);
    case EventKind::touch:
      return read<TouchData>(data);
    case EventKind::transition:
      return read<TransitionData>(data);
    case EventKind::visible:
      return read<VisibleData>(data);
    case EventKind::wheel:
      return read<WheelData>(data);
    // Spelled out rather than left to a default label, so a compiler that checks enum switches can
    // point out a kind added without a case. The return after the switch covers values outside the
    // enumerators.
    case EventKind::cancel:
    case EventKind::clipboard:
    case EventKind::focus:
    case EventKind::media:
    case EventKind::mounted:
    case EventKind::selection:
    case EventKind::toggle:
      return EmptyData{};
  }
  return EmptyData{};
}

void set_event_data_converter(std::shared_ptr<const EventDataConverter> converter) {
  installed().store(std::move(converter));
}

std::shared_ptr<const EventDataConverter> event_data_converter() { return installed().load(); }

}  // namespace vdom
