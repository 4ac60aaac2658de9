/*
 * Turns the page's JSON events into C++ values in two stages. parse_event checks the envelope
 * strictly and refuses a bad one with an error text, while the from_json overloads read the
 * payload leniently: a field that is missing or of the wrong type leaves the target member as it
 * was. Event::as runs the second stage on demand, starting from a default-built view, so listeners
 * get defaults rather than errors.
 */
#include "vdom/event.hpp"

#include <limits>

namespace vdom {

namespace {
template <class T>
void get(const nlohmann::json& j, const char* k, T& out) {
  auto it = j.find(k);
  if (it == j.end() || it->is_null()) return;
  if constexpr (std::is_same_v<T, bool>) {
    if (it->is_boolean()) out = it->get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    // The page's number may be any double: one outside the field's range keeps the default
    // (converting it would be undefined).
    if (!it->is_number()) return;
    double v = it->get<double>();
    // The one-unit margin lets through fractions that truncate into range: for a 32-bit int,
    // 2147483647.5 becomes 2147483647, while 2147483648 is refused.
    if (v > static_cast<double>(std::numeric_limits<T>::min()) - 1.0 &&
        v < static_cast<double>(std::numeric_limits<T>::max()) + 1.0) {
      out = static_cast<T>(v);
    }
  } else if constexpr (std::is_arithmetic_v<T>) {
    if (it->is_number()) out = it->get<T>();
  } else {
    if (it->is_string()) out = it->get<std::string>();
  }
}
}  // namespace

std::expected<EventRecord, std::string> parse_event(std::string_view text) {
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded()) return std::unexpected("event is not JSON");
  if (!j.is_object()) return std::unexpected("event is not an object");
  EventRecord r;
  auto name = j.find("name");
  auto element = j.find("element");
  if (name == j.end() || !name->is_string()) return std::unexpected("event has no name");
  // The parser stores only non-negative integer literals as unsigned, so -1 and 3.0 are both
  // refused here.
  if (element == j.end() || !element->is_number_unsigned()) return std::unexpected("event has no element id");
  r.name = name->get<std::string>();
  auto id = element->get<std::uint64_t>();
  // Compared at 64 bits, before the narrowing cast: 4294967295 passes, 4294967296 is an error
  // instead of a silently cut id.
  if (id > UINT32_MAX) return std::unexpected("element id out of range");
  r.element = static_cast<ElementId>(id);
  // An absent flag means false, but an explicit null is an error, unlike for data below.
  if (auto b = j.find("bubbles"); b != j.end()) {
    if (!b->is_boolean()) return std::unexpected("bubbles is not a boolean");
    r.bubbles = b->get<bool>();
  }
  // Null or absent data leaves the empty object. A value of another type, such as an array, is
  // kept, and Event::as then yields defaults for it.
  if (auto d = j.find("data"); d != j.end() && !d->is_null()) r.data = *d;
  return r;
}

std::string to_json(const EventRecord& r) {
  return nlohmann::json{{"name", r.name}, {"element", r.element}, {"bubbles", r.bubbles}, {"data", r.data}}
      .dump();
}

void from_json(const nlohmann::json& j, MouseData& d) {
  get(j, "altKey", d.altKey);
  get(j, "ctrlKey", d.ctrlKey);
  get(j, "metaKey", d.metaKey);
  get(j, "shiftKey", d.shiftKey);
  get(j, "button", d.button);
  get(j, "buttons", d.buttons);
  get(j, "clientX", d.clientX);
  get(j, "clientY", d.clientY);
  get(j, "pageX", d.pageX);
  get(j, "pageY", d.pageY);
  get(j, "screenX", d.screenX);
  get(j, "screenY", d.screenY);
  get(j, "offsetX", d.offsetX);
  get(j, "offsetY", d.offsetY);
}
void from_json(const nlohmann::json& j, PointerData& d) {
  // The cast picks the MouseData overload; passing d itself would call this function again without
  // end.
  from_json(j, static_cast<MouseData&>(d));
  get(j, "pointerId", d.pointerId);
  get(j, "pointerType", d.pointerType);
  get(j, "width", d.width);
  get(j, "height", d.height);
  get(j, "pressure", d.pressure);
  get(j, "isPrimary", d.isPrimary);
}
void from_json(const nlohmann::json& j, WheelData& d) {
  from_json(j, static_cast<MouseData&>(d));
  get(j, "deltaX", d.deltaX);
  get(j, "deltaY", d.deltaY);
  get(j, "deltaZ", d.deltaZ);
  get(j, "deltaMode", d.deltaMode);
  get(j, "wheelDeltaY", d.wheelDeltaY);
}
void from_json(const nlohmann::json& j, KeyboardData& d) {
  get(j, "key", d.key);
  get(j, "code", d.code);
  get(j, "location", d.location);
  get(j, "repeat", d.repeat);
  get(j, "isComposing", d.isComposing);
  get(j, "altKey", d.altKey);
  get(j, "ctrlKey", d.ctrlKey);
  get(j, "metaKey", d.metaKey);
  get(j, "shiftKey", d.shiftKey);
}
void from_json(const nlohmann::json& j, FormData& d) {
  get(j, "value", d.value);
  get(j, "checked", d.checked);
}
void from_json(const nlohmann::json& j, ScrollData& d) {
  get(j, "scrollTop", d.scrollTop);
  get(j, "scrollLeft", d.scrollLeft);
  get(j, "scrollWidth", d.scrollWidth);
  get(j, "scrollHeight", d.scrollHeight);
  get(j, "clientWidth", d.clientWidth);
  get(j, "clientHeight", d.clientHeight);
}
void from_json(const nlohmann::json& j, ResizeData& d) {
  get(j, "width", d.width);
  get(j, "height", d.height);
}

}  // namespace vdom
