#pragma once
// The window's mirror of the engine: one observable value per part of the engine's State, the
// link state, the latest notice and export answer, a project-replaced counter, a plain copy
// of the last complete State and the live-frames channel. Copies of an Engine share them all.
// Everything here belongs to the main thread except the connected flag.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/engine/design/design.hpp"
#include "src/engine/settings/engine_settings.hpp"
#include "channel/latest.hpp"
#include "src/engine/trace/trace.hpp"
#include "src/engine/wire/audio_device.hpp"
#include "src/proto/command.hpp"
#include "src/proto/frames.hpp"
#include "src/proto/state.hpp"
#include "src/ui/link/link_state.hpp"
#include "vdom/reactive.hpp"

namespace ui::link {

// The live frames: each reader holds a copy of the receiver, woken once per new value, and
// a slow reader skips to the newest.
using FramesSender = channel::Latest<proto::Frames>::Sender;
using FramesReceiver = channel::Latest<proto::Frames>::Receiver;

// The latest export answer; `count` rises by one per answer.
struct Exported {
  std::uint64_t count = 0;
  std::string name;
  std::expected<std::string, std::string> data;
  friend bool operator==(const Exported&, const Exported&) = default;
};

// The latest notice for the user; `count` rises by one per notice.
struct Notice {
  std::uint64_t count = 0;
  std::string text;
  friend bool operator==(const Notice&, const Notice&) = default;
};

// What the user is told when an action needs the engine and it is not connected, or a
// command never reached it.
inline constexpr std::string_view NOT_CONNECTED = "not connected to the engine: try again once it is back";

// Set while a session is live; the front ends queue nothing while it is clear. Any thread may
// read it.
bool connected();
void set_connected(bool on);

// Part codes of Engine::show.
namespace part {
inline constexpr std::uint8_t ALL = 0;
inline constexpr std::uint8_t SETTINGS = 1;
inline constexpr std::uint8_t RUN = 2;
inline constexpr std::uint8_t DEVICES = 3;
inline constexpr std::uint8_t PROJECT = 4;
inline constexpr std::uint8_t FILES = 5;  // and every higher code
}  // namespace part

struct Engine {
  vdom::Store<engine::settings::EngineSettings> settings;
  vdom::Signal<proto::Run> run;
  vdom::Signal<engine::wire::DeviceGroups> inputs;
  vdom::Signal<engine::wire::DeviceGroups> outputs;
  vdom::Signal<std::vector<std::string>> sources;
  vdom::Signal<std::vector<engine::trace::Trace>> traces;
  vdom::Signal<engine::design::Design> design;
  vdom::Signal<std::string> position;
  vdom::Signal<proto::ProjectFile> file;
  vdom::Signal<std::vector<std::string>> projects;
  vdom::Signal<std::vector<std::string>> mic_cals;
  vdom::Signal<Exported> exported;
  vdom::Signal<Notice> notice;
  vdom::Signal<std::uint64_t> loaded;
  vdom::Signal<Link> link;
  // The last complete State with every change applied; absent before the first.
  std::shared_ptr<std::optional<proto::State>> state;
  std::shared_ptr<FramesReceiver> frames_cell;

  // Pushes the parts of `state` that `code` selects into the observable values, each only
  // when it differs; nothing while the copy is absent. Reads subscribe no one.
  void show(std::uint8_t code) const;
  // Replaces the copy, pushes every part, and counts a replaced project in `loaded`.
  void apply_state(proto::State next) const;
  // Clears the connected flag; writes `link` when it differs.
  void leave(Link next) const;
  // The mirror without a connection: flag cleared, frames emptied, the not-connected run state.
  void away(const FramesSender& frames, Link next, bool starting) const;
  // A new receiver of the live frames.
  FramesReceiver frames() const;

  // Shows NOT_CONNECTED as a notice of the engine's.
  void not_connected() const;
  // Queues the command while connected; drops it otherwise.
  void send(proto::Command command) const;
  // Changes one strip optimistically and sends it, while connected.
  void edit_strip(engine::design::Source source) const;
};

// Builds the mirror on the first call of the calling component and returns it on every call;
// later calls ignore their arguments.
Engine use_mirror(std::optional<proto::State> first, Link link, std::shared_ptr<FramesReceiver> frames);

// Whether `next` replaces the project of `old` (the rule of `loaded`).
bool project_replaced(const std::optional<proto::State>& old, const proto::State& next);

// proto::edit on the copy's project; true only when the project changed.
bool apply_edit(proto::Project& project, const proto::Edit& edit);

// The run state shown while not connected.
proto::Run not_connected_run(const Link& link, bool starting);

// The one way window code changes the settings, while connected: `change` on a copy; a copy
// that differs is stored whole and sent whole.
template <class F>
void update(const vdom::Store<engine::settings::EngineSettings>& store, F&& change);

}  // namespace ui::link

#include "src/ui/link/request.hpp"

template <class F>
void ui::link::update(const vdom::Store<engine::settings::EngineSettings>& store, F&& change) {
  if (!connected()) return;
  auto next = store.peek();
  std::forward<F>(change)(next);
  if (next == store.peek()) return;
  store.write([&](engine::settings::EngineSettings& s) { s = next; });
  if (connected()) request(req::Command{proto::command::SetSettings{std::move(next)}});
}
