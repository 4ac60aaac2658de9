#pragma once
// A client's copy of the engine state: the State it received, then every Delta applied in the
// order the lines arrive.
#include "src/proto/delta.hpp"
#include "src/proto/state.hpp"

namespace proto {

// Applies one change to the copy: an Edit with proto::edit, a new trace with proto::add_trace,
// every other part replaced whole; Notice and Stopping change nothing.
void apply(State& state, const Delta& change);

}  // namespace proto
