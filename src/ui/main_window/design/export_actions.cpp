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
vdom::Task<void> note_export(Cells cells, vdom::Task<std::optional<std::string>> exporting) {
  const auto note = co_await std::move(exporting);
  if (note) cells.shared.note.set(*note);
}

vdom::Task<void> note_send(Cells cells, std::string source, vdom::Task<std::string> sending) {
  std::string note = co_await std::move(sending);
  if (current_source(cells) == source) cells.shared.note.set(std::move(note));  // another strip is being worked on now
}

vdom::Task<void> note_resend(Cells cells, vdom::Task<std::string> sending) {
  cells.shared.note.set(co_await std::move(sending));
}

}  // namespace

std::string wing_prompt_target(const engine::settings::Settings& prefs) {
  return prefs.wing_target.empty() ? std::string(FIRST_WING_TARGET) : prefs.wing_target;
}

void export_text(const Cells& cells) {
  auto exporting = export_strips_text(cells.shared.engine.design.peek(), cells.shared.prefs.peek().wing_parts);
  run_detached(note_export(cells, std::move(exporting)));
}

void export_galileo(const Cells& cells) {
  const auto zone = current_zone(cells);
  auto exporting = export_compass_file(strip_of(cells, current_source(cells)), zone ? zone->second : std::string(),
                                       cells.shared.prefs.peek().wing_parts);
  run_detached(note_export(cells, std::move(exporting)));
}

void open_wing_prompt(const Cells& cells) {
  cells.dialogs.prompt.set(prompt::SendToWing{wing_prompt_target(cells.shared.prefs.peek())});
}

void flip_wing_part(const Cells& cells, bool engine::design::Parts::* part) {
  engine::design::Parts parts = cells.shared.prefs.peek().wing_parts;
  parts.*part = !(parts.*part);
  set_wing_parts(cells.shared.prefs, parts);
}

void forget_current_route(const Cells& cells, std::uint64_t index) {
  edit_named_strip(cells, current_source(cells), [&](engine::design::Source& s) { forget_route(s, index); });
}

void send_all_routes(const Cells& cells) {
  auto sending = resend_routes(cells.shared.engine.design.peek(), cells.shared.prefs.peek().wing_ip);
  run_detached(note_resend(cells, std::move(sending)));
}

void send_strip_to_wing(const Cells& cells, std::string ip, std::string target) {
  remember_console(cells.shared.prefs, ip, target);
  const std::string source = current_source(cells);
  const auto zone = current_zone(cells);
  const std::string position = zone ? zone->second : std::string();
  const engine::design::Parts parts = cells.shared.prefs.peek().wing_parts;
  auto command = wing_command(strip_of(cells, source), position, parts, target);
  if (!command) return cells.shared.note.set(command.error());
  if (!source.empty())
    edit_design(cells, [&](std::vector<engine::design::Source>& strips) {
      engine::design::Design design{std::move(strips)};
      record_route(design, source, {position, parts, engine::design::Wing{target}});
      strips = std::move(design.sources);
    });
  auto sending = send_to_wing(std::move(ip), std::move(target), std::move(*command));
  run_detached(note_send(cells, source, std::move(sending)));
}

}  // namespace ui::main_window
