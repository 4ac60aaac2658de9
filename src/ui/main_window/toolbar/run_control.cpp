/*
 * Turns the window's measurement controls into one of three things: a command sent to the engine,
 * an edit of the engine's settings through `ui::link::update`, or a dialog. Two further functions
 * are effect bodies that tidy the window's own cells after the engine's state has changed. The
 * functions read the current cells when called, so they act on the state at that moment.
 */
#include "src/ui/main_window/toolbar/run_control.hpp"

#include <algorithm>

#include "src/ui/link/request.hpp"
#include "src/ui/main_window/core/dialogs.hpp"

namespace ui::main_window {

namespace {
using engine::settings::EngineSettings;
using engine::settings::View;
}  // namespace

void find_delay(const SharedCells& shared_cells) { shared_cells.engine.send(proto::command::FindDelay{}); }
void stop_run(const SharedCells& shared_cells) { shared_cells.engine.send(proto::command::Stop{}); }
void cancel_find(const SharedCells& shared_cells) { shared_cells.engine.send(proto::command::CancelFind{}); }
void accept_find(const SharedCells& shared_cells) { shared_cells.engine.send(proto::command::AcceptFind{}); }

void start_run(const SharedCells& shared_cells, const DialogCells& dialog_cells) {
  // With the link stopped this asks for the engine only and returns; no run is started or queued
  // here.
  if (std::holds_alternative<ui::link::link_state::Stopped>(shared_cells.engine.link.peek())) {
    ui::link::request(ui::link::req::Start{});
    return;
  }
  if (shared_cells.engine.settings.peek().find_on_start) {
    show_dialog(dialog_cells, dialog::StartMeasurement{});
    return;
  }
  shared_cells.engine.send(proto::command::Start{});
}

// `device` points into `groups` and stays null when the label is unknown or its group is empty.
// The label is stored as host even then, with an empty device id and name.
void choose_driver(const SharedCells& shared_cells, const std::string& label, bool spl) {
  const engine::wire::AudioDevice* device = nullptr;
  const auto& groups = shared_cells.engine.inputs.peek();
  const auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == label; });
  if (group != groups.end() && !group->second.empty()) device = &group->second.front();
  const View view = spl ? View::Spl : View::Transfer;
  ui::link::update(shared_cells.engine.settings, [&](EngineSettings& s) {
    auto input = s.input_of(view);
    input.host = label;
    input.device = device ? device->id : std::string();
    input.device_name = device ? device->name : std::string();
    s.set_input(view, std::move(input));
    // The transfer view also drops the generator's output device; a change for the meter leaves it
    // alone.
    if (!spl) s.out_device.clear();
  });
}

// With channels {0, 2}, toggling 1 appends it and sorts to {0, 1, 2}; toggling 2 gives {0}.
// Erasing keeps the order, so only the adding path sorts.
void toggle_out_channel(const SharedCells& shared_cells, std::uint64_t channel) {
  ui::link::update(shared_cells.engine.settings, [&](EngineSettings& s) {
    auto& channels = s.out_channels;
    if (const auto at = std::find(channels.begin(), channels.end(), channel); at != channels.end()) {
      channels.erase(at);
      return;
    }
    channels.push_back(channel);
    std::sort(channels.begin(), channels.end());
  });
}

void watch_pending(const SharedCells& shared_cells, const DialogCells& dialog_cells) {
  const bool pending = shared_cells.engine.run().pending;
  // Runs on every call, before any condition, so that the next call compares with the latest
  // value. Only a change from true to false closes the prompt; a Capture prompt opened with
  // nothing pending stays, as do prompts of other kinds.
  const bool before = std::exchange(*dialog_cells.was_pending, pending);
  if (before && !pending && dialog_cells.prompt.peek() &&
      std::holds_alternative<prompt::Capture>(*dialog_cells.prompt.peek()))
    dialog_cells.prompt.set(std::nullopt);
}

void run_or_stop(const SharedCells& shared_cells, const ViewCells& view_cells,
                 const DialogCells& dialog_cells) {
  if (view_cells.live.peek().running)
    stop_run(shared_cells);
  else
    start_run(shared_cells, dialog_cells);
}

// Writes the view setting alone; no Stop command is sent from here.
void set_spl_view(const SharedCells& shared_cells, bool spl) {
  ui::link::update(shared_cells.engine.settings,
                   [&](EngineSettings& s) { s.view = spl ? View::Spl : View::Transfer; });
}

void reset_on_run(const SharedCells& shared_cells, const ViewCells& view_cells,
                  const DesignCells& design_cells) {
  const bool running = shared_cells.running();
  shared_cells.note.set(std::string());
  if (running) {
    design_cells.predicted.set(false);
    view_cells.alignment.set(std::nullopt);
  }
}

}  // namespace ui::main_window
