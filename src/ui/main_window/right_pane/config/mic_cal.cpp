/*
 * Carries a microphone calibration file from the user's choice to the engine, and takes a library
 * entry out again after a confirmation. A value picked in the list either goes into the settings
 * of the view's input or spawns a coroutine. Adding runs through a pause, the file panel, a
 * background read and send_mic_cal, which shows the error or sends the command. The coroutines
 * hold their own copies of the cells, because they go on after the function that spawned them has
 * returned.
 */
#include "src/ui/main_window/right_pane/config/mic_cal.hpp"

#include <system_error>

#include <fmt/format.h>

#include "src/engine/miccal/miccal.hpp"
#include "src/kvn/unicode.hpp"
#include "src/ui/files/panels.hpp"
#include "src/ui/main_window/core/dialogs.hpp"
#include "src/ui/main_window/right_pane/config/input_choices.hpp"
#include "vdom/async.hpp"
#include "vdom/runtime.hpp"

namespace ui::main_window {

namespace {

using engine::settings::EngineSettings;
using engine::settings::View;

constexpr std::string_view MIC_CAL_TITLE = "Mic calibration";

vdom::Task<void> remove_mic_cal(SharedCells shared_cells, DialogCells dialog_cells, std::string name) {
  // Tasks are named first: g++ 12 destroys temporaries of a co_await expression twice.
  auto asking = ask(dialog_cells, dialog::RemoveCalibration{name});
  // Any answer but Primary leaves the library alone. The dialog got a copy of the name, so the
  // original can still be moved into the command.
  if (co_await std::move(asking) != Answer::Primary) co_return;
  shared_cells.engine.send(proto::command::RemoveMicCal{std::move(name)});
}

vdom::Task<void> pick_and_add(SharedCells shared_cells, DialogCells dialog_cells, bool spl) {
  auto pause = ui::files::dialog_pause();
  co_await std::move(pause);
  auto panel = ui::files::open("Microphone calibration file", "Calibration", {"txt", "cal", "frd", "csv"});
  auto path = co_await std::move(panel);
  // No path means no file was picked: the task ends without a message.
  if (!path) co_return;
  auto adding = add_mic_cal_from(shared_cells, dialog_cells, path->string(), spl);
  co_await std::move(adding);
}

// Plain code after the read: the coroutine only awaits.
void send_mic_cal(const SharedCells& shared_cells, const DialogCells& dialog_cells,
                  const std::filesystem::path& path, std::expected<std::string, std::string> text, bool spl) {
  if (!text) {
    show_info(dialog_cells, MIC_CAL_TITLE, text.error());
    return;
  }
  // Only a calibration the engine receives is reported.
  if (is_connected(shared_cells.engine.link.peek())) {
    // This parse serves the note alone. When it fails, the note stays as it was and the text is
    // still sent. Three pairs from 20 Hz to 20000 Hz read "Mic calibration: 3 points, 20 Hz..20000
    // Hz".
    if (const auto pairs = engine::miccal::parse(*text))
      shared_cells.note.set(fmt::format("Mic calibration: {} points, {:.0f} Hz..{:.0f} Hz", pairs->size(),
                                        pairs->front().first, pairs->back().first));
  }
  std::string name = path.filename().string();
  // A file name need not be UTF-8; such a name is sent empty and the calibration goes out without
  // it.
  if (!kvn::detail::is_utf8(name)) name.clear();
  shared_cells.engine.send(proto::command::AddMicCal{std::move(name), std::move(*text), spl});
}

}  // namespace

std::expected<std::string, std::string> read_mic_cal(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // A failed size query refuses nothing: the read below is still tried and supplies the error
  // text. A file of exactly MOST_BYTES passes, one byte more does not.
  if (!ec && size > engine::miccal::MOST_BYTES)
    return std::unexpected(fmt::format("{} is over {} kB: not a file for this", path.filename().string(),
                                       engine::miccal::MOST_BYTES / 1024));
  const auto bytes = engine::miccal::read_bytes(path);
  if (!bytes) return std::unexpected(fmt::format("Could not read {}: {}", path.string(), bytes.error()));
  // Calibration files often come in Latin-1 or Windows-1252 ("°", "µ" in the header): their
  // numbers are ASCII, so the text is taken with replacements rather than refused.
  return kvn::detail::lossy_utf8(*bytes);
}

vdom::Task<void> add_mic_cal_from(SharedCells shared_cells, DialogCells dialog_cells, std::string path,
                                  bool spl) {
  // The lambda owns a copy of the path, as the coroutine needs its own again after the await.
  auto read = [path] { return read_mic_cal(path); };
  auto reading = vdom::blocking(std::move(read));
  auto text = co_await std::move(reading);
  send_mic_cal(shared_cells, dialog_cells, path, std::move(text), spl);
}

void add_mic_cal_file(const SharedCells& shared_cells, const DialogCells& dialog_cells, bool spl) {
  vdom::spawn(pick_and_add(shared_cells, dialog_cells, spl));
}

void ask_remove_mic_cal(const SharedCells& shared_cells, const DialogCells& dialog_cells, std::string name) {
  vdom::spawn(remove_mic_cal(shared_cells, dialog_cells, std::move(name)));
}

void choose_mic_cal(const SharedCells& shared_cells, const DialogCells& dialog_cells,
                    const std::string& value, bool spl) {
  const View view = spl ? View::Spl : View::Transfer;
  // Both special entries must be caught before the update, or their marker text would be stored as
  // a calibration path.
  if (value == ADD_MIC_CAL) return add_mic_cal_file(shared_cells, dialog_cells, spl);
  if (value == REMOVE_MIC_CAL)
    return ask_remove_mic_cal(shared_cells, dialog_cells,
                              shared_cells.engine.settings.peek().input_of(view).mic_cal_path);
  ui::link::update(shared_cells.engine.settings, [&](EngineSettings& s) {
    // Works on a copy of the input and puts it back whole, so its other fields keep their values.
    auto input = s.input_of(view);
    input.mic_cal_path = value;
    s.set_input(view, std::move(input));
  });
}

}  // namespace ui::main_window
