/*
 * Carries out the exports and console sends. Each action peeks at the cells when it is called,
 * builds a task from what it read, and hands that task to a small coroutine that waits for it and
 * writes the status note. Those coroutines run detached and hold their own copies of the cells, so
 * they outlive the caller. Preference and route edits happen at once, without a task.
 */
#include "src/ui/main_window/design/export_actions.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "src/ui/main_window/design/exports.hpp"
#include "src/ui/main_window/design/selection.hpp"
#include "src/ui/main_window/design/wing_routes.hpp"
#include "vdom/executor.hpp"

namespace ui::main_window {

namespace {

constexpr std::string_view FIRST_WING_TARGET = "bus 1";

// Owned by no element: the button or prompt that starts a save panel or a send may be gone
// before it ends, and its outcome is still wanted.
void run_detached(vdom::Task<void> task) { vdom::Executor::current().spawn(std::move(task)); }

// Sets the note when the export was not cancelled.
vdom::Task<void> note_export(SharedCells shared_cells, vdom::Task<std::optional<std::string>> exporting) {
  // Cancelling the panel yields no note, and whatever the status bar showed before stays.
  const auto note = co_await std::move(exporting);
  if (note) shared_cells.note.set(*note);
}

vdom::Task<void> note_send(SharedCells shared_cells, DesignCells design_cells, std::string source,
                           vdom::Task<std::string> sending) {
  // The source is compared after the wait, not before it, so the test sees the strip that is
  // current when the send ends.
  std::string note = co_await std::move(sending);
  if (current_source(shared_cells, design_cells) == source)
    shared_cells.note.set(std::move(note));  // another strip is being worked on now
}

vdom::Task<void> note_resend(SharedCells shared_cells, vdom::Task<std::string> sending) {
  shared_cells.note.set(co_await std::move(sending));
}

}  // namespace

std::string wing_prompt_target(const engine::settings::Settings& prefs) {
  return prefs.wing_target.empty() ? std::string(FIRST_WING_TARGET) : prefs.wing_target;
}

void export_text(const SharedCells& shared_cells) {
  auto exporting =
      export_strips_text(shared_cells.engine.design.peek(), shared_cells.prefs.peek().wing_parts);
  run_detached(note_export(shared_cells, std::move(exporting)));
}

void export_galileo(const SharedCells& shared_cells, const DesignCells& design_cells) {
  // The pair holds the zone's index and its position; the export wants the position, and an empty
  // string stands for no zone.
  const auto zone = current_zone(shared_cells, design_cells);
  auto exporting =
      export_compass_file(strip_of(shared_cells, current_source(shared_cells, design_cells)),
                          zone ? zone->second : std::string(), shared_cells.prefs.peek().wing_parts);
  run_detached(note_export(shared_cells, std::move(exporting)));
}

void open_wing_prompt(const SharedCells& shared_cells, const DialogCells& dialog_cells) {
  dialog_cells.prompt.set(prompt::SendToWing{wing_prompt_target(shared_cells.prefs.peek())});
}

void flip_wing_part(const SharedCells& shared_cells, bool engine::design::Parts::*part) {
  // Works on a copy and stores it through set_wing_parts, because changing the peeked preferences
  // directly would bypass the saving. `part` names the flag as a member pointer, so one function
  // serves every flag.
  engine::design::Parts parts = shared_cells.prefs.peek().wing_parts;
  parts.*part = !(parts.*part);
  set_wing_parts(shared_cells.prefs, parts);
}

// Edits the strip by its source name, so the chosen zone plays no part in which routes are
// touched.
void forget_current_route(const SharedCells& shared_cells, const DesignCells& design_cells,
                          std::uint64_t index) {
  edit_named_strip(shared_cells, current_source(shared_cells, design_cells),
                   [&](engine::design::Source& s) { forget_route(s, index); });
}

// The design and the console address are read now; edits made while the resend runs do not alter
// what was asked for.
void send_all_routes(const SharedCells& shared_cells) {
  auto sending = resend_routes(shared_cells.engine.design.peek(), shared_cells.prefs.peek().wing_ip);
  run_detached(note_resend(shared_cells, std::move(sending)));
}

// The order matters here. The console is remembered first, so it is kept even when no command can
// be built. The command is built next, and its error ends the call with a note before a route is
// recorded or anything is sent. The route is recorded before the send, while `target` still holds
// its text, since the send then takes it by move.
void send_strip_to_wing(const SharedCells& shared_cells, const DesignCells& design_cells, std::string ip,
                        std::string target) {
  remember_console(shared_cells.prefs, ip, target);
  const std::string source = current_source(shared_cells, design_cells);
  const auto zone = current_zone(shared_cells, design_cells);
  const std::string position = zone ? zone->second : std::string();
  const engine::design::Parts parts = shared_cells.prefs.peek().wing_parts;
  auto command = wing_command(strip_of(shared_cells, source), position, parts, target);
  if (!command) return shared_cells.note.set(command.error());
  // An empty source names no strip that could hold the route, so the command is sent without
  // recording one.
  if (!source.empty())
    edit_design(shared_cells, [&](std::vector<engine::design::Source>& strips) {
      // record_route works on a whole Design, while the edit hands over only the strips, so they
      // are moved into a temporary Design and back. Without the move back the strips would be
      // lost.
      engine::design::Design design{std::move(strips)};
      record_route(design, source, {position, parts, engine::design::Wing{target}});
      strips = std::move(design.sources);
    });
  auto sending = send_to_wing(std::move(ip), std::move(target), std::move(*command));
  run_detached(note_send(shared_cells, design_cells, source, std::move(sending)));
}

}  // namespace ui::main_window
