#pragma once
// The analysis settings saved with a project: copies of the engine settings of the same names.
#include <optional>

#include "src/engine/eqfit/curve.hpp"
#include "src/engine/settings/engine_settings.hpp"
#include "src/kvn/kvn.hpp"

namespace engine::trace {

struct Setup {
  float cycles = 0;  // periods of the frequency-dependent window; 0: none
  float coherence_threshold = 0;
  float average_secs = 0;
  std::optional<eqfit::Curve> target;
  float bass_db = 0;

  friend bool operator==(const Setup&, const Setup&) = default;

  // The five values of `settings`.
  static Setup of(const settings::EngineSettings& settings);
  // The engine settings' defaults, so a project and a fresh engine agree.
  static Setup defaults();
};

// All five fields are always written; a missing one takes its default.
inline auto kvn_record(kvn::tag<Setup>) {
  using kvn::field;
  const Setup d = Setup::defaults();
  return kvn::record(
      "Setup", field("cycles", &Setup::cycles).when_missing(d.cycles),
      field("coherence_threshold", &Setup::coherence_threshold).when_missing(d.coherence_threshold),
      field("average_secs", &Setup::average_secs).when_missing(d.average_secs),
      field("target", &Setup::target).when_missing(d.target),
      field("bass_db", &Setup::bass_db).when_missing(d.bass_db));
}

}  // namespace engine::trace
