#pragma once
// The typed data of a page event, by kind. The page sends each event's fields as JSON; the
// shell turns them into the record of the event's kind (or a value of its own, such as a
// drop's native files) and attaches it to the event. A listener reads it through the
// process's converter, which hands back a copy of the kind's type, or nothing.
#include <any>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vdom/event.hpp"

namespace vdom {

enum class EventKind {
  animation,
  cancel,
  clipboard,
  composition,
  drag,
  focus,
  form,
  image,
  keyboard,
  media,
  mounted,
  mouse,
  pointer,
  resize,
  scroll,
  selection,
  toggle,
  touch,
  transition,
  visible,
  wheel,
};

// The kind of a DOM event name ("click", "keydown", "mounted" ...); none for a name of no kind.
std::optional<EventKind> event_kind(std::string_view name);

// Records of the kinds event.hpp does not hold. Kinds without fields share EmptyData.
struct EmptyData {};
struct AnimationData {
  std::string animationName, pseudoElement;
  float elapsedTime = 0;
};
struct CompositionData {
  std::string data;
};
struct ImageData {
  bool load_error = false;
};
struct TouchPoint {
  long identifier = 0;
  double clientX = 0, clientY = 0, pageX = 0, pageY = 0, screenX = 0, screenY = 0, force = 0;
};
struct TouchData {
  std::vector<TouchPoint> touches, targetTouches, changedTouches;
  bool altKey = false, ctrlKey = false, metaKey = false, shiftKey = false;
};
struct TransitionData {
  std::string propertyName, pseudoElement;
  float elapsedTime = 0;
};
struct VisibleData {
  bool isIntersecting = false;
  double intersectionRatio = 0;
};
void from_json(const nlohmann::json& j, AnimationData& d);
void from_json(const nlohmann::json& j, CompositionData& d);
void from_json(const nlohmann::json& j, TouchData& d);
void from_json(const nlohmann::json& j, TransitionData& d);
void from_json(const nlohmann::json& j, VisibleData& d);

// The page's data of an event named `name` read as the record of `kind`: MouseData,
// PointerData, WheelData, KeyboardData, FormData, ScrollData, ResizeData, one of the records
// above, or EmptyData. Drag data reads as MouseData; "mounted" has no page record (empty).
std::any page_record(EventKind kind, std::string_view name, const nlohmann::json& data);

// Turns the value attached to an event into the typed data of a kind: a copy on success,
// an empty value when the value is not of the type the kind takes.
class EventDataConverter {
 public:
  virtual ~EventDataConverter() = default;
  virtual std::any convert(EventKind kind, const std::any& value) const = 0;
};

// The process's converter, installed once at launch and kept; null before.
void set_event_data_converter(std::shared_ptr<const EventDataConverter> converter);
std::shared_ptr<const EventDataConverter> event_data_converter();

// The event's attached value as `kind`'s data of type T; none without a converter, without a
// value, or when the value or the converted data is of another type.
template <class T>
std::optional<T> event_data(Event& event, EventKind kind) {
  auto converter = event_data_converter();
  if (!converter || !event.native().has_value()) return std::nullopt;
  std::any converted = converter->convert(kind, event.native());
  if (auto* typed = std::any_cast<T>(&converted)) return std::move(*typed);
  return std::nullopt;
}

}  // namespace vdom
