#pragma once
// One change of one part of the engine state. A client applies every delta in the order the
// lines arrive (proto::apply), so its copy always equals the state the engine has published.
#include <string>
#include <variant>
#include <vector>

#include "src/engine/settings/engine_settings.hpp"
#include "src/engine/trace/trace.hpp"
#include "src/engine/wire/audio_device.hpp"
#include "src/kvn/kvn.hpp"
#include "src/proto/edit.hpp"
#include "src/proto/project.hpp"
#include "src/proto/state.hpp"

namespace proto {

namespace delta {

struct Settings {
  engine::settings::EngineSettings settings;
  friend bool operator==(const Settings&, const Settings&) = default;
};
struct Run {
  proto::Run run;
  friend bool operator==(const Run&, const Run&) = default;
};
// Both lists always travel together.
struct Devices {
  engine::wire::DeviceGroups inputs;
  engine::wire::DeviceGroups outputs;
  friend bool operator==(const Devices&, const Devices&) = default;
};
// An edit the engine applied and that changed its project.
struct Edit {
  proto::Edit edit;
  friend bool operator==(const Edit&, const Edit&) = default;
};
// A newly stored trace, in wire form.
struct TraceAdded {
  engine::trace::Trace trace;
  friend bool operator==(const TraceAdded&, const TraceAdded&) = default;
};
// All of the project's traces, in wire form, after the engine replaced their data itself.
struct Traces {
  std::vector<engine::trace::Trace> traces;
  friend bool operator==(const Traces&, const Traces&) = default;
};
// Another session became the open project.
struct Loaded {
  Project project;
  ProjectFile file;
  friend bool operator==(const Loaded&, const Loaded&) = default;
};
struct File {
  ProjectFile file;
  friend bool operator==(const File&, const File&) = default;
};
struct Projects {
  std::vector<std::string> names;
  friend bool operator==(const Projects&, const Projects&) = default;
};
struct MicCals {
  std::vector<std::string> names;
  friend bool operator==(const MicCals&, const MicCals&) = default;
};
// A sentence for the user about a command that could not be carried out; changes no copy.
struct Notice {
  std::string text;
  friend bool operator==(const Notice&, const Notice&) = default;
};
// The engine begins an orderly shutdown: it is stopped, not lost.
struct Stopping {
  friend bool operator==(const Stopping&, const Stopping&) = default;
};

inline auto kvn_variant(kvn::tag<Settings>) { return kvn::newtype("Settings", &Settings::settings); }
constexpr auto kvn_variant(kvn::tag<Run>) { return kvn::newtype("Run", &Run::run); }
inline auto kvn_variant(kvn::tag<Devices>) {
  return kvn::named("Devices", kvn::field("inputs", &Devices::inputs),
                    kvn::field("outputs", &Devices::outputs));
}
constexpr auto kvn_variant(kvn::tag<Edit>) { return kvn::newtype("Edit", &Edit::edit); }
constexpr auto kvn_variant(kvn::tag<TraceAdded>) { return kvn::newtype("TraceAdded", &TraceAdded::trace); }
constexpr auto kvn_variant(kvn::tag<Traces>) { return kvn::newtype("Traces", &Traces::traces); }
inline auto kvn_variant(kvn::tag<Loaded>) {
  return kvn::named("Loaded", kvn::field("project", &Loaded::project), kvn::field("file", &Loaded::file));
}
constexpr auto kvn_variant(kvn::tag<File>) { return kvn::newtype("File", &File::file); }
constexpr auto kvn_variant(kvn::tag<Projects>) { return kvn::newtype("Projects", &Projects::names); }
constexpr auto kvn_variant(kvn::tag<MicCals>) { return kvn::newtype("MicCals", &MicCals::names); }
constexpr auto kvn_variant(kvn::tag<Notice>) { return kvn::newtype("Notice", &Notice::text); }
constexpr auto kvn_variant(kvn::tag<Stopping>) { return kvn::unit<Stopping>("Stopping"); }

}  // namespace delta

using Delta =
    std::variant<delta::Settings, delta::Run, delta::Devices, delta::Edit, delta::TraceAdded, delta::Traces,
                 delta::Loaded, delta::File, delta::Projects, delta::MicCals, delta::Notice, delta::Stopping>;

namespace delta {
constexpr auto kvn_enum(kvn::tag<Delta>) { return kvn::variant_enum<Delta>("Delta"); }
}  // namespace delta

}  // namespace proto
