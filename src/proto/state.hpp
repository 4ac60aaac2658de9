#pragma once
// The full engine state a client mirrors: sent whole after the hello, then kept up to date
// by deltas (proto/delta.hpp, proto/mirror.hpp).
#include <string>
#include <vector>

#include "src/engine/settings/engine_settings.hpp"
#include "src/engine/wire/audio_device.hpp"
#include "src/kvn/kvn.hpp"
#include "src/proto/project.hpp"

namespace proto {

struct Run {
  bool running = false;  // the analyser is started
  bool finding = false;  // a delay search runs
  bool lost = false;     // the measuring input went away; the engine waits for it
  std::string status;
  bool warning = false;  // `status` is a warning
  bool pending = false;  // a capture waits to be stored or discarded

  friend bool operator==(const Run&, const Run&) = default;
};

inline auto kvn_record(kvn::tag<Run>) {
  return kvn::record("Run", kvn::field("running", &Run::running), kvn::field("finding", &Run::finding),
                     kvn::field("lost", &Run::lost), kvn::field("status", &Run::status),
                     kvn::field("warning", &Run::warning), kvn::field("pending", &Run::pending));
}

struct State {
  engine::settings::EngineSettings settings;
  engine::wire::DeviceGroups inputs;
  engine::wire::DeviceGroups outputs;
  Run run;
  Project project;
  ProjectFile file;
  std::vector<std::string> projects;  // stored project addresses, as the projects folder lists them
  std::vector<std::string> mic_cals;  // calibration names

  friend bool operator==(const State&, const State&) = default;
};

inline auto kvn_record(kvn::tag<State>) {
  return kvn::record("State", kvn::field("settings", &State::settings), kvn::field("inputs", &State::inputs),
                     kvn::field("outputs", &State::outputs), kvn::field("run", &State::run),
                     kvn::field("project", &State::project), kvn::field("file", &State::file),
                     kvn::field("projects", &State::projects), kvn::field("mic_cals", &State::mic_cals));
}

}  // namespace proto
