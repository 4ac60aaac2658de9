#pragma once
// Page events as the element tree's listeners see them.
#include <any>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "vdom/node.hpp"
#include "vdom/task.hpp"

namespace vdom {

// What the page sends (vdom/FORMAT.md).
struct EventRecord {
  std::string name;
  ElementId element = 0;
  bool bubbles = false;
  nlohmann::json data = nlohmann::json::object();
};
std::expected<EventRecord, std::string> parse_event(std::string_view json_text);
std::string to_json(const EventRecord& r);

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct Vector2 {
  double x = 0, y = 0;
  bool operator==(const Vector2&) const = default;
};
struct Size2 {
  double width = 0, height = 0;
  bool operator==(const Size2&) const = default;
};
enum class ScrollBehavior { Instant, Smooth };
enum class ScrollAlign { Start, Center, End, Nearest };
struct ScrollToOptions {
  ScrollBehavior behavior = ScrollBehavior::Instant;
  ScrollAlign vertical = ScrollAlign::Start;
  ScrollAlign horizontal = ScrollAlign::Start;
};

// A mounted element of the page, handed to "mounted" listeners. The shell backs it with
// page queries; tests back it with the test document. Errors are display texts.
class MountedElement {
 public:
  virtual ~MountedElement() = default;
  virtual ElementId id() const = 0;
  virtual Task<std::expected<Vector2, std::string>> get_scroll_offset() = 0;
  virtual Task<std::expected<Size2, std::string>> get_scroll_size() = 0;
  virtual Task<std::expected<Rect, std::string>> get_client_rect() = 0;
  virtual Task<std::expected<void, std::string>> scroll_to(ScrollToOptions options) = 0;
  virtual Task<std::expected<void, std::string>> scroll(Vector2 to, ScrollBehavior behavior) = 0;
  virtual Task<std::expected<void, std::string>> set_focus(bool focus) = 0;
};

// Typed views of an event's data (DOM field names).
struct MouseData {
  bool altKey = false, ctrlKey = false, metaKey = false, shiftKey = false;
  int button = 0, buttons = 0;
  double clientX = 0, clientY = 0, pageX = 0, pageY = 0, screenX = 0, screenY = 0, offsetX = 0, offsetY = 0;
};
struct PointerData : MouseData {
  long pointerId = 0;
  std::string pointerType;
  double width = 0, height = 0, pressure = 0;
  bool isPrimary = false;
};
struct WheelData : MouseData {
  double deltaX = 0, deltaY = 0, deltaZ = 0;
  int deltaMode = 0;
  // 120 per notch of a wheel, positive turning up; 0 where the page has no such count.
  double wheelDeltaY = 0;
};
struct KeyboardData {
  std::string key, code;
  int location = 0;
  bool repeat = false, isComposing = false, altKey = false, ctrlKey = false, metaKey = false,
       shiftKey = false;
};
struct FormData {
  std::string value;
  bool checked = false;
};
struct ScrollData {
  double scrollTop = 0, scrollLeft = 0, scrollWidth = 0, scrollHeight = 0, clientWidth = 0, clientHeight = 0;
};
struct ResizeData {
  double width = 0, height = 0;
};
void from_json(const nlohmann::json& j, MouseData& d);
void from_json(const nlohmann::json& j, PointerData& d);
void from_json(const nlohmann::json& j, WheelData& d);
void from_json(const nlohmann::json& j, KeyboardData& d);
void from_json(const nlohmann::json& j, FormData& d);
void from_json(const nlohmann::json& j, ScrollData& d);
void from_json(const nlohmann::json& j, ResizeData& d);

class Event {
 public:
  Event(std::string name, ElementId target, bool bubbles, nlohmann::json data)
      : name_(std::move(name)), target_(target), bubbles_(bubbles), data_(std::move(data)) {}

  const std::string& name() const { return name_; }
  ElementId target() const { return target_; }
  const nlohmann::json& data() const { return data_; }
  // The data read as one of the typed views; missing fields keep their defaults.
  template <class T>
  T as() const {
    T v{};
    if (data_.is_object()) from_json(data_, v);
    return v;
  }
  MouseData mouse() const { return as<MouseData>(); }
  PointerData pointer() const { return as<PointerData>(); }
  KeyboardData keyboard() const { return as<KeyboardData>(); }
  FormData form() const { return as<FormData>(); }

  bool bubbles() const { return bubbles_; }
  void stop_propagation() { propagates_ = false; }
  bool propagates() const { return propagates_ && bubbles_; }
  void prevent_default() { prevented_ = true; }
  bool default_prevented() const { return prevented_; }

  // For "mounted" events: the element's handle (null without element services).
  const std::shared_ptr<MountedElement>& mounted() const { return mounted_; }
  void set_mounted(std::shared_ptr<MountedElement> m) { mounted_ = std::move(m); }
  // A value the shell attaches (files of a drop, for example).
  std::any& native() { return native_; }

 private:
  std::string name_;
  ElementId target_;
  bool bubbles_;
  bool propagates_ = true;
  bool prevented_ = false;
  nlohmann::json data_;
  std::shared_ptr<MountedElement> mounted_;
  std::any native_;
};

}  // namespace vdom
