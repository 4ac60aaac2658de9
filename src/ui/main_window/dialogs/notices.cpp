/*
 * Turns what the engine's link reports into dialogs. A notice is shown at once; for a build
 * mismatch, check_engine_build asks build_warning what the link state means, drops a warning whose
 * key was the last one stored, and spawns warn_build, which waits its turn before it shows or asks
 * anything.
 */
#include "src/ui/main_window/dialogs/notices.hpp"

#include <fmt/format.h>

#include "api/client/update/notes_html.hpp"
#include "src/ui/link/request.hpp"
#include "src/ui/main_window/core/dialogs.hpp"
#include "vdom/runtime.hpp"

namespace ui::main_window {

namespace {

// Takes its arguments by value because the task outlives the call that spawned it. The restart is
// offered only when the engine is not the newer side.
vdom::Task<void> warn_build(DialogCells dialog_cells, BuildWarning warning) {
  co_await wait_for_no_dialog(dialog_cells);
  if (warning.engine_newer) {
    show_info(dialog_cells, "Older window",
              "This window is an older build than the engine. Quit Korvane and open it again.");
    co_return;
  }
  // Named first: g++ 12 mishandles aggregate temporaries in co_await.
  Dialog question = dialog::EngineAnotherBuild{warning.message};
  const Answer answer = co_await ask(dialog_cells, std::move(question));
  if (answer == Answer::Alternate) ui::link::request(ui::link::req::Restart{});
}

}  // namespace

void show_engine_notice(const SharedCells& shared_cells, const DesignCells& design_cells,
                        const DialogCells& dialog_cells) {
  const ui::link::Notice notice = shared_cells.engine.notice();
  if (notice.count == 0 || notice.text.empty()) return;
  // A capture sets this flag before its Store; after a notice the window no longer waits to select
  // a new trace.
  design_cells.select_new_trace.set(false);
  show_dialog(dialog_cells, dialog::Info{"Korvane", api::client::update::notes_html(notice.text)});
}

std::optional<BuildWarning> build_warning(const ui::link::Link& link) {
  if (const auto* c = std::get_if<ui::link::link_state::Connected>(&link); c && c->another_build)
    return BuildWarning{std::to_string(c->pid), "The engine still runs an older build of Korvane.", c->engine_newer};
  if (const auto* a = std::get_if<ui::link::link_state::AnotherBuild>(&link))
    return BuildWarning{a->detail,
                        fmt::format("The engine is another build ({}); another Korvane may be open: quit it.", a->detail),
                        a->engine_newer};
  return std::nullopt;
}

void check_engine_build(const SharedCells& shared_cells, const DialogCells& dialog_cells) {
  auto warning = build_warning(shared_cells.engine.link());
  if (!warning || *dialog_cells.warned_build == warning->key) return;
  *dialog_cells.warned_build = warning->key;
  // The key is stored before the task starts, so another run during the wait finds it and spawns
  // no second warning.
  vdom::spawn(warn_build(dialog_cells, std::move(*warning)));
}

}  // namespace ui::main_window
