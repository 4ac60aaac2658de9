/*
 * Looks after the window's body classes and title, its saved view preferences and its closing. The
 * toggles flip one field of the shared preferences and save them, while the effect bodies carry
 * shared state to the page and the native title. quit either ends the process at once or starts a
 * coroutine that asks first, may stop the engine, and then ends the process through end_window.
 */
#include "src/ui/main_window/dialogs/lifecycle.hpp"

#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "api/client/product.hpp"
#include "api/client/write_atomic.hpp"
#include "shell/script_literal.hpp"
#include "src/logging/logging.hpp"
#include "src/ui/link/request.hpp"
#include "src/ui/main_window/core/dialogs.hpp"
#include "vdom/async.hpp"
#include "vdom/document.hpp"
#include "vdom/runtime.hpp"

namespace ui::main_window {

namespace {

const logging::Module lifecycle_log{"ui::main_window"};

// How long "Shut Down Engine" waits for the engine to confirm.
constexpr std::chrono::seconds STOP_WAIT{7};

// The window ends here; the engine it leaves running is no child to wait for. A preference
// change still unwritten gets its last try.
[[noreturn]] void end_window() {
  // std::_Exit runs no destructors or exit handlers, so whatever must outlast the process is
  // written before it. The logs are flushed last, to include anything logged during the save.
  engine::settings::Settings::save_pending();
  logging::flush_logs();
  std::_Exit(0);
}

// `field` is a pointer to a bool member, so one function serves all the toggles. The save reads
// the cell after the write and so stores the flipped value.
template <class Field>
void flip_and_save(const SharedCells& shared_cells, Field field) {
  shared_cells.prefs.write([&](engine::settings::Settings& s) { s.*field = !(s.*field); });
  shared_cells.prefs.peek().save();
}

// Takes its cells by value, because the coroutine goes on after quit has returned.
vdom::Task<void> quit_question(DialogCells dialog_cells, bool running) {
  // Named first: g++ 12 mishandles aggregate temporaries in co_await.
  Dialog question = dialog::Quit{running};
  const Answer answer = co_await ask(dialog_cells, std::move(question));
  *dialog_cells.quit_open = false;
  // The flag is already cleared here, so after Cancel the next close asks again.
  if (answer == Answer::Cancel) co_return;
  if (answer == Answer::Alternate) {
    lifecycle_log.info("quit: the engine keeps running");
    end_window();
  }
  lifecycle_log.info("quit: shutting the engine down");
  // The request owns the sender, and its reply races a timer: an engine that does not answer holds
  // the window for about 7 seconds, not for good.
  auto [sender, receiver] = vdom::oneshot<ui::link::StopResult>();
  ui::link::request(ui::link::req::Stop{std::move(sender)});
  const auto ended = co_await vdom::race(vdom::as_task(vdom::recv(receiver)), vdom::sleep_task(STOP_WAIT));
  // Index 1 is the second racer, the timer. It only adds a warning, as the window ends either way.
  if (ended.index() == 1) lifecycle_log.warn("quit: the engine did not confirm its shutdown in time");
  end_window();
}

}  // namespace

std::string body_class(bool dark_mode, engine::settings::UiSize size) {
  // Normal gives an empty size class, so the dark theme at that size yields "dark" with the blank
  // still after it.
  const char* size_class = size == engine::settings::UiSize::Tiny    ? "ui-tiny"
                           : size == engine::settings::UiSize::Small ? "ui-small"
                                                                     : "";
  return fmt::format("{} {}", dark_mode ? "dark" : "light", size_class);
}

void apply_body_classes(const SharedCells& shared_cells) {
  const std::string classes = body_class(shared_cells.prefs.get(&engine::settings::Settings::dark_mode),
                                         shared_cells.prefs.get(&engine::settings::Settings::ui_size));
  if (auto doc = vdom::document())
    doc->eval(fmt::format("document.body.className = {};", vexa_desktop::script_string(classes)));
}

std::string window_title(const std::string& label, bool dirty) {
  return fmt::format("{} - {}{}", api::client::product.name, label, dirty ? "*" : "");
}

void update_window_title(const SharedCells& shared_cells) {
  const std::string title = window_title(shared_cells.project_label(), shared_cells.project_dirty());
  if (auto doc = vdom::document()) doc->set_title(title);
}

void save_folded(const SharedCells& shared_cells, const PaneCells& pane_cells) {
  const std::vector<std::string> folded = pane_cells.folded();
  if (folded == shared_cells.prefs.peek().folded) return;
  shared_cells.prefs.set(&engine::settings::Settings::folded, folded);
  shared_cells.prefs.peek().save();
}

void remove_interrupted_writes() {
  auto config = api::client::product.config_dir();
  // Without a configuration folder there is nothing to clear, and the start goes on.
  if (!config) return;
  for (const auto& removed : api::client::remove_stale_temporaries(*config))
    lifecycle_log.info(fmt::format("removed {}, left by an interrupted write", removed.string()));
}

vdom::Task<void> keep_preferences_saved() {
  for (;;) {
    // Waits before it tries, so the first attempt comes one SAVE_RETRY after the start.
    co_await vdom::sleep(engine::settings::SAVE_RETRY);
    engine::settings::Settings::save_pending();
  }
}

void toggle_left_pane(const SharedCells& shared_cells) {
  flip_and_save(shared_cells, &engine::settings::Settings::left_pane);
}
void toggle_right_pane(const SharedCells& shared_cells) {
  flip_and_save(shared_cells, &engine::settings::Settings::right_pane);
}
void toggle_show_ir(const SharedCells& shared_cells) {
  flip_and_save(shared_cells, &engine::settings::Settings::show_ir);
}
void toggle_plot_layer(const SharedCells& shared_cells, bool engine::settings::Settings::*layer) {
  flip_and_save(shared_cells, layer);
}
void toggle_dark_mode(const SharedCells& shared_cells) {
  flip_and_save(shared_cells, &engine::settings::Settings::dark_mode);
}

bool quit(const SharedCells& shared_cells, const DialogCells& dialog_cells) {
  // end_window does not return, so the code below runs only with an engine connected.
  if (!is_connected(shared_cells.engine.link.peek())) {
    lifecycle_log.info("quit: no engine connected");
    end_window();
  }
  // Set before the coroutine is spawned and cleared once it has its answer, so a second close in
  // between opens no second question.
  if (*dialog_cells.quit_open) return false;
  *dialog_cells.quit_open = true;
  lifecycle_log.info("quit: asking whether the engine keeps running");
  vdom::spawn(quit_question(dialog_cells, shared_cells.engine.run.peek().running));
  return false;
}

}  // namespace ui::main_window
