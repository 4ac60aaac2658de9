/*
 * Prepares what the save panel is asked to write and turns the panel's answer into a status note.
 * Building an offer and wording a note are plain functions without side effects; the two export
 * coroutines join them, passing the offer through `offered` and the result to the note function. A
 * result has three outcomes, which the note functions keep apart: an error, a cancelled panel, and
 * a path.
 */
#include "src/ui/main_window/design/exports.hpp"

#include <utility>

#include <fmt/format.h>

#include "src/engine/compass/file.hpp"
#include "src/engine/design/strip_text.hpp"

namespace ui::main_window {

namespace {

constexpr std::string_view COMPASS_EXTENSION = "galileoOutputEqualization";

vdom::Task<ui::files::Saved> offered(SaveOffer offer) {
  // Named, never a temporary inside a co_await: g++ 12 destroys such a temporary twice.
  auto panel = ui::files::save(std::move(offer.title), std::move(offer.file_name), std::move(offer.filter_name),
                               std::move(offer.extensions), std::move(offer.bytes));
  co_return co_await std::move(panel);
}

}  // namespace

SaveOffer strips_text_offer(const engine::design::Design& design, engine::design::Parts parts) {
  return {"Export strips", std::string(engine::design::STRIP_TEXT_FILE), "Text", {"txt"},
          engine::design::strip_text(design, parts)};
}

std::expected<CompassOffer, std::string> compass_offer(const engine::design::Source& strip,
                                                       std::string_view position, engine::design::Parts parts) {
  // Folding the zone in also yields its own set of parts, and the settings file has to be built
  // from that pair, not from the `parts` passed in.
  const auto [flat, flat_parts] = strip.flat(position, parts);
  auto file = engine::compass::settings_file(flat, flat_parts);
  if (!file) return std::unexpected(file.error());
  return CompassOffer{{"Save Compass setting file", std::move(file->file_name), "Compass Settings",
                       {std::string(COMPASS_EXTENSION)}, std::move(file->bytes)},
                      std::move(file->notes)};
}

// Each note brings its own leading comma, so the result can follow a path directly: notes "a" and
// "b" give ", a, b", and no notes give an empty string.
std::string notes_suffix(const std::vector<std::string>& notes) {
  std::string out;
  for (const auto& n : notes) out += ", " + n;
  return out;
}

// The outer test is for an error, the inner one for a path. The order matters, since reading the
// inner value of a failed result is not allowed.
std::optional<std::string> exported_note(const ui::files::Saved& saved) {
  if (!saved) return fmt::format("Export failed: {}", saved.error());
  if (!*saved) return std::nullopt;
  return fmt::format("Exported to {}", **saved);
}

std::optional<std::string> saved_note(const ui::files::Saved& saved, const std::vector<std::string>& notes) {
  if (!saved) return fmt::format("Save failed: {}", saved.error());
  if (!*saved) return std::nullopt;
  return fmt::format("Saved {}{}", **saved, notes_suffix(notes));
}

// The design is taken by value because a coroutine can resume after its caller has returned, when
// a reference might no longer be valid.
vdom::Task<std::optional<std::string>> export_strips_text(engine::design::Design design,
                                                          engine::design::Parts parts) {
  auto saving = offered(strips_text_offer(design, parts));
  const auto saved = co_await std::move(saving);
  co_return exported_note(saved);
}

vdom::Task<std::optional<std::string>> export_compass_file(engine::design::Source strip, std::string position,
                                                           engine::design::Parts parts) {
  // A strip that cannot be expressed as a settings file ends here with a note, before any panel
  // opens.
  auto file = compass_offer(strip, position, parts);
  if (!file) co_return fmt::format("Save failed: {}", file.error());
  // Only the offer is moved out; the notes stay in `file` and are still needed for the message
  // after the panel closes.
  auto saving = offered(std::move(file->offer));
  const auto saved = co_await std::move(saving);
  co_return saved_note(saved, file->notes);
}

}  // namespace ui::main_window
