#pragma once
// Which groups of engine settings differ between two records: the engine uses it to decide
// what to restart or command, the web remote to tell a light settings change from a heavy one.
#include "src/engine/settings/engine_settings.hpp"

namespace engine::owner {

struct SettingsDiff {
  bool view = false;
  bool input = false;         // anything that needs the measurement restarted
  bool link_outputs = false;  // only the output channels of a link output
  bool generator = false;
  bool accumulate = false;
  bool cycles = false;
  bool spl_input = false;  // anything that needs the meter restarted
  bool spl_response = false;
  bool peak_decay = false;
  bool leq = false;

  friend bool operator==(const SettingsDiff&, const SettingsDiff&) = default;
};

// A record plays to a link output: host is the link, with an output device and channels.
bool is_link_output(const settings::EngineSettings& s);

SettingsDiff diff(const settings::EngineSettings& a, const settings::EngineSettings& b);

}  // namespace engine::owner
