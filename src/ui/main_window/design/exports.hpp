#pragma once
// The Export card's file exports: what the save panel is asked to write, and the note each
// outcome leaves in the status bar.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/engine/design/design.hpp"
#include "src/engine/design/parts.hpp"
#include "src/engine/design/source.hpp"
#include "src/ui/files/panels.hpp"
#include "vdom/task.hpp"

namespace ui::main_window {

// One offer of the save panel.
struct SaveOffer {
  std::string title;
  std::string file_name;
  std::string filter_name;
  std::vector<std::string> extensions;
  std::string bytes;

  friend bool operator==(const SaveOffer&, const SaveOffer&) = default;
};

// Every strip of `design` as text, in design order.
SaveOffer strips_text_offer(const engine::design::Design& design, engine::design::Parts parts);

// The strip with the zone of `position` (empty: none) folded in, as a Compass settings file
// named after it, and the notes on what the file leaves out; the file's error text otherwise.
struct CompassOffer {
  SaveOffer offer;
  std::vector<std::string> notes;
};
std::expected<CompassOffer, std::string> compass_offer(const engine::design::Source& strip,
                                                       std::string_view position, engine::design::Parts parts);

// ", {note}" for each note, in order.
std::string notes_suffix(const std::vector<std::string>& notes);

// "Exported to {}" or "Export failed: {}"; none when the panel was cancelled.
std::optional<std::string> exported_note(const ui::files::Saved& saved);

// "Saved {}" with the notes, or "Save failed: {}"; none when the panel was cancelled.
std::optional<std::string> saved_note(const ui::files::Saved& saved, const std::vector<std::string>& notes);

// The Text button: offers the strips' text; the note to show, none when cancelled.
vdom::Task<std::optional<std::string>> export_strips_text(engine::design::Design design,
                                                          engine::design::Parts parts);

// The Galileo file button: offers `strip` (the current one, with the chosen zone's position)
// as a Compass settings file; the note to show, none when cancelled.
vdom::Task<std::optional<std::string>> export_compass_file(engine::design::Source strip, std::string position,
                                                           engine::design::Parts parts);

}  // namespace ui::main_window
