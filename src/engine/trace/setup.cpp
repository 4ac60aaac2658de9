/*
 * Copies five engine settings into the project's record, in the order Setup declares its fields.
 */
#include "src/engine/trace/setup.hpp"

namespace engine::trace {

Setup Setup::of(const settings::EngineSettings& s) {
  return {s.cycles, s.coherence_threshold, s.average_secs, s.target, s.bass_db};
}

Setup Setup::defaults() { return of(settings::EngineSettings{}); }

}  // namespace engine::trace
