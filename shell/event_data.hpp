#pragma once
// What the shell attaches to a page event for its listeners, and the converter that hands
// it to them typed. Drops and form submissions carry native values of the shell's own; every
// other kind carries the page's record of its kind.
#include <any>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "shell/file_data.hpp"
#include "vdom/event.hpp"
#include "vdom/event_data.hpp"

namespace vexa_desktop::events {

// The keys held during a pointer event, as bits of one set.
enum class Modifier : std::uint32_t { alt = 0x001, control = 0x008, meta = 0x040, shift = 0x200 };
using Modifiers = std::uint32_t;

// Buttons by the codes of the UI Events standard; any other code is unknown.
enum class MouseButton { primary, auxiliary, secondary, fourth, fifth, unknown };

// A drag over the page: its mouse part, the page's file names with each replaced by the
// native path of the current drag that ends with it, and every native path of the drag.
struct DesktopFileDragEvent {
  vdom::MouseData mouse;
  std::vector<std::string> files;
  std::vector<std::filesystem::path> native_paths;

  // A file record for each native path, in order.
  std::vector<FileHandle> dropped_files() const;
  Modifiers modifiers() const;
  // The button that changed: "button" 0 primary, 1 auxiliary, 2 secondary, 3 fourth, 4 fifth.
  MouseButton trigger_button() const;
  // The buttons held, from the "buttons" mask (1 primary, 2 secondary, 4 auxiliary, 8 fourth,
  // 16 fifth), in that order; any higher bit adds unknown once.
  std::vector<MouseButton> held_buttons() const;
};

// A form's value, its named values in the page's order (text, or a file field's file by
// its path, none for an empty file field) and whether a checkbox or radio is checked.
struct FileEntry {
  FileHandle file;
};
using FormValue = std::variant<std::string, FileEntry>;
struct DesktopFormData {
  std::string value;
  std::vector<std::pair<std::string, FormValue>> values;
  bool checked = false;

  // The files of the file fields that hold one, in value order (shared, not copied).
  std::vector<FileHandle> files() const;
};

// The value a listener of `event` receives: drag and form data as the records above (the
// drag's files matched against `native_paths`), "mounted" nothing (the runtime attaches the
// element), anything else the page's record of its kind; nothing for a name of no kind.
std::any event_value(const vdom::EventRecord& event, const std::vector<std::filesystem::path>& native_paths);

// The first of `native_paths` that ends with `page_path`, compared component by component
// from the end; the page's path itself when none does.
std::string native_path_for(const std::string& page_path,
                            const std::vector<std::filesystem::path>& native_paths);

// The local files of a drag's URI list ("file:" URIs), in order; other URIs are skipped.
std::vector<std::filesystem::path> local_paths(const std::vector<std::string>& uris);

// Copies the value when it is of the type its kind takes; a value of another type gives
// nothing. Kinds without fields give an empty record.
class SerializedHtmlEventConverter final : public vdom::EventDataConverter {
 public:
  std::any convert(vdom::EventKind kind, const std::any& value) const override;
};

}  // namespace vexa_desktop::events
