#include "src/ui/main_window/toolbar/run_control.hpp"

#include <algorithm>

#include "src/ui/link/request.hpp"
#include "src/ui/main_window/core/dialogs.hpp"

namespace ui::main_window {

namespace {
using engine::settings::EngineSettings;
using engine::settings::View;
}  // namespace

void find_delay(const Cells& cells) { cells.shared.engine.send(proto::command::FindDelay{}); }
void stop_run(const Cells& cells) { cells.shared.engine.send(proto::command::Stop{}); }
void cancel_find(const Cells& cells) { cells.shared.engine.send(proto::command::CancelFind{}); }
void accept_find(const Cells& cells) { cells.shared.engine.send(proto::command::AcceptFind{}); }

void start_run(const Cells& cells) {
  if (std::holds_alternative<ui::link::link_state::Stopped>(cells.shared.engine.link.peek())) {
    ui::link::request(ui::link::req::Start{});
    return;
  }
  if (cells.shared.engine.settings.peek().find_on_start) {
    show_dialog(cells, dialog::StartMeasurement{});
    return;
  }
  cells.shared.engine.send(proto::command::Start{});
}

void choose_driver(const Cells& cells, const std::string& label, bool spl) {
  const engine::wire::AudioDevice* device = nullptr;
  const auto& groups = cells.shared.engine.inputs.peek();
  const auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == label; });
  if (group != groups.end() && !group->second.empty()) device = &group->second.front();
  const View view = spl ? View::Spl : View::Transfer;
  ui::link::update(cells.shared.engine.settings, [&](EngineSettings& s) {
    auto input = s.input_of(view);
    input.host = label;
    input.device = device ? device->id : std::string();
    input.device_name = device ? device->name : std::string();
    s.set_input(view, std::move(input));
    if (!spl) s.out_device.clear();
  });
}

void toggle_out_channel(const Cells& cells, std::uint64_t channel) {
  ui::link::update(cells.shared.engine.settings, [&](EngineSettings& s) {
    auto& channels = s.out_channels;
    if (const auto at = std::find(channels.begin(), channels.end(), channel); at != channels.end()) {
      channels.erase(at);
      return;
    }
    channels.push_back(channel);
    std::sort(channels.begin(), channels.end());
  });
}

void watch_pending(const Cells& cells) {
  const bool pending = cells.shared.engine.run().pending;
  const bool before = std::exchange(*cells.dialogs.was_pending, pending);
  if (before && !pending && cells.dialogs.prompt.peek() && std::holds_alternative<prompt::Capture>(*cells.dialogs.prompt.peek()))
    cells.dialogs.prompt.set(std::nullopt);
}

void run_or_stop(const Cells& cells) {
  if (cells.view.live.peek().running)
    stop_run(cells);
  else
    start_run(cells);
}

void set_spl_view(const Cells& cells, bool spl) {
  ui::link::update(cells.shared.engine.settings, [&](EngineSettings& s) { s.view = spl ? View::Spl : View::Transfer; });
}

void reset_on_run(const Cells& cells) {
  const bool running = cells.shared.running();
  cells.shared.note.set(std::string());
  if (running) {
    cells.design.predicted.set(false);
    cells.view.alignment.set(std::nullopt);
  }
}

}  // namespace ui::main_window
