/*
 * Builds the value attached to a page event and later hands listeners a typed copy of it.
 * event_value() chooses by the event's name: drags and forms become the shell's own records, most
 * other kinds the page's record. SerializedHtmlEventConverter::convert() must ask for the same
 * type that was stored for a kind, because a mismatch gives an empty std::any. List entries of an
 * unexpected type in the page's JSON are passed over one by one, so the rest of the event still
 * arrives.
 */
#include "shell/event_data.hpp"

#include <glib.h>

#include <memory>

namespace vexa_desktop::events {

namespace {

// The pointer form of any_cast gives null on a type mismatch where the reference form would throw.
// Only the exact stored type matches; a base class does not.
template <class T>
std::any copy_of(const std::any& value) {
  if (const T* typed = std::any_cast<T>(&value)) return T(*typed);
  return {};
}

std::any empty_of(const std::any& value) {
  if (std::any_cast<vdom::EmptyData>(&value)) return vdom::EmptyData{};
  return {};
}

// A value the file dialog's reply gives back: {"key", "text", "file": {"path", ...}}.
void add_entry(DesktopFormData& form, const nlohmann::json& entry) {
  // An entry without a text key has no field name to be filed under and is dropped.
  if (!entry.is_object() || !entry.contains("key") || !entry["key"].is_string()) return;
  std::string key = entry["key"].get<std::string>();
  auto file = entry.find("file");
  if (file != entry.end() && file->is_object()) {
    auto path = file->find("path");
    // A "file" object wins over any "text". Without a text path the entry is still added with a
    // null handle, which marks an empty file field: {"key": "doc", "file": {}} gives "doc" with
    // FileEntry{nullptr}.
    FileEntry value;
    if (path != file->end() && path->is_string())
      value.file = std::make_shared<const DesktopFileData>(DesktopFileData{path->get<std::string>()});
    form.values.emplace_back(std::move(key), std::move(value));
    return;
  }
  // A missing or non-text "text" keeps the name with an empty string, so {"key": "n", "text": 5}
  // gives "n" with "".
  auto text = entry.find("text");
  form.values.emplace_back(
      std::move(key), text != entry.end() && text->is_string() ? text->get<std::string>() : std::string());
}

DesktopFormData form_data(const nlohmann::json& data) {
  vdom::FormData page;
  if (data.is_object()) vdom::from_json(data, page);
  DesktopFormData form{.value = page.value, .values = {}, .checked = page.checked};
  // data.end() stands for "no values" here, so data that is no object takes the same way out as an
  // object without the key.
  auto values = data.is_object() ? data.find("values") : data.end();
  if (values != data.end() && values->is_array()) {
    for (const auto& entry : *values) add_entry(form, entry);
    return form;
  }
  if (values == data.end() || !values->is_object()) return form;
  // The other shape maps each name to a list of texts: {"color": ["red", "blue"]} gives two values
  // named color. It carries no files, and json walks an object's names in sorted order.
  for (const auto& [name, list] : values->items()) {
    if (!list.is_array()) continue;
    for (const auto& v : list)
      if (v.is_string()) form.values.emplace_back(name, v.get<std::string>());
  }
  return form;
}

DesktopFileDragEvent drag_data(const nlohmann::json& data,
                               const std::vector<std::filesystem::path>& native_paths) {
  // native_paths is kept whole beside the matched names, because dropped_files() works from it
  // alone.
  DesktopFileDragEvent drag{.mouse = {}, .files = {}, .native_paths = native_paths};
  if (data.is_object()) vdom::from_json(data, drag.mouse);
  auto files = data.is_object() ? data.find("files") : data.end();
  if (files != data.end() && files->is_array()) {
    for (const auto& f : *files)
      if (f.is_string()) drag.files.push_back(native_path_for(f.get<std::string>(), native_paths));
  }
  return drag;
}

}  // namespace

std::vector<FileHandle> DesktopFormData::files() const {
  std::vector<FileHandle> out;
  // Text values fail get_if, and the second test passes over empty file fields, so no null handle
  // is returned.
  for (const auto& [name, value] : values)
    if (const auto* entry = std::get_if<FileEntry>(&value); entry && entry->file) out.push_back(entry->file);
  return out;
}

// Records are made anew on each call from native_paths, not from the names the page reported.
std::vector<FileHandle> DesktopFileDragEvent::dropped_files() const {
  std::vector<FileHandle> out;
  for (const auto& path : native_paths)
    out.push_back(std::make_shared<const DesktopFileData>(DesktopFileData{path}));
  return out;
}

// Alt and shift together give 0x001 | 0x200 = 0x201.
Modifiers DesktopFileDragEvent::modifiers() const {
  Modifiers set = 0;
  if (mouse.altKey) set |= static_cast<Modifiers>(Modifier::alt);
  if (mouse.ctrlKey) set |= static_cast<Modifiers>(Modifier::control);
  if (mouse.metaKey) set |= static_cast<Modifiers>(Modifier::meta);
  if (mouse.shiftKey) set |= static_cast<Modifiers>(Modifier::shift);
  return set;
}

// Here 1 is auxiliary and 2 secondary. In the mask read by held_buttons() the order is the other
// way round: bit 2 is secondary and bit 4 auxiliary.
MouseButton DesktopFileDragEvent::trigger_button() const {
  switch (mouse.button) {
    case 0:
      return MouseButton::primary;
    case 1:
      return MouseButton::auxiliary;
    case 2:
      return MouseButton::secondary;
    case 3:
      return MouseButton::fourth;
    case 4:
      return MouseButton::fifth;
    default:
      return MouseButton::unknown;
  }
}

std::vector<MouseButton> DesktopFileDragEvent::held_buttons() const {
  constexpr std::pair<int, MouseButton> bits[] = {{1, MouseButton::primary},
                                                  {2, MouseButton::secondary},
                                                  {4, MouseButton::auxiliary},
                                                  {8, MouseButton::fourth},
                                                  {16, MouseButton::fifth}};
  std::vector<MouseButton> held;
  for (auto [bit, button] : bits)
    if (mouse.buttons & bit) held.push_back(button);
  // 31 is the sum of the five known bits. A mask of 5 gives primary and auxiliary; 33 gives
  // primary and, for bit 32, unknown.
  if (mouse.buttons & ~31) held.push_back(MouseButton::unknown);
  return held;
}

std::string native_path_for(const std::string& page_path,
                            const std::vector<std::filesystem::path>& native_paths) {
  // The root is stripped so that "/docs/a.txt" can match the end of "/home/u/docs/a.txt". Whole
  // components are compared, so "/home/u/mydocs/a.txt" does not match.
  std::filesystem::path tail = std::filesystem::path(page_path).relative_path();
  // An empty tail would match the first native path, whatever it is.
  if (tail.empty()) return page_path;
  for (const auto& native : native_paths) {
    auto n = native.end(), t = tail.end();
    bool matches = true;
    while (t != tail.begin()) {
      // A native path used up before the tail is too short to match; testing this first keeps the
      // iterator from stepping before the beginning.
      if (n == native.begin() || *--n != *--t) {
        matches = false;
        break;
      }
    }
    if (matches) return native.string();
  }
  return page_path;
}

std::vector<std::filesystem::path> local_paths(const std::vector<std::string>& uris) {
  std::vector<std::filesystem::path> paths;
  for (const std::string& uri : uris) {
    gchar* file = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!file) continue;
    paths.emplace_back(file);
    g_free(file);
  }
  return paths;
}

std::any event_value(const vdom::EventRecord& event, const std::vector<std::filesystem::path>& native_paths) {
  auto kind = vdom::event_kind(event.name);
  if (!kind || *kind == vdom::EventKind::mounted) return {};
  // Drag and form are taken out before page_record() because convert() expects the desktop records
  // for these two kinds.
  if (*kind == vdom::EventKind::drag) return drag_data(event.data, native_paths);
  if (*kind == vdom::EventKind::form) return form_data(event.data);
  return vdom::page_record(*kind, event.name, event.data);
}

std::any SerializedHtmlEventConverter::convert(vdom::EventKind kind, const std::any& value) const {
  using enum vdom::EventKind;
  switch (kind) {
    case animation:
      return copy_of<vdom::AnimationData>(value);
    case composition:
      return copy_of<vdom::CompositionData>(value);
    case drag:
      return copy_of<DesktopFileDragEvent>(value);
    case form:
      return copy_of<DesktopFormData>(value);
    case image:
      return copy_of<vdom::ImageData>(value);
    case keyboard:
      return copy_of<vdom::KeyboardData>(value);
    case mounted:
      // Copies the shared pointer, so the listener refers to the same element.
      return copy_of<std::shared_ptr<vdom::MountedElement>>(value);
    case mouse:
      return copy_of<vdom::MouseData>(value);
    case pointer:
      return copy_of<vdom::PointerData>(value);
    case resize:
      return copy_of<vdom::ResizeData>(value);
    case scroll:
      return copy_of<vdom::ScrollData>(value);
    case touch:
      return copy_of<vdom::TouchData>(value);
    case transition:
      return copy_of<vdom::TransitionData>(value);
    case visible:
      return copy_of<vdom::VisibleData>(value);
    case wheel:
      return copy_of<vdom::WheelData>(value);
    case cancel:
    case clipboard:
    case focus:
    case media:
    case selection:
    case toggle:
      return empty_of(value);
  }
  // A kind without a case above ends here with nothing, so a new kind needs its own case.
  return {};
}

}  // namespace vexa_desktop::events
