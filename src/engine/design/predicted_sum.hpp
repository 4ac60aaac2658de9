#pragma once
// The predicted response of several sources at one position, each through its own strip.
#include <functional>
#include <optional>
#include <span>
#include <utility>

#include "src/engine/design/source.hpp"
#include "src/engine/trace/trace.hpp"

namespace engine::design {

// A strip and the trace it plays, both borrowed.
using Played = std::pair<std::reference_wrapper<const Source>, std::reference_wrapper<const trace::Trace>>;

// The complex sum, named "Predicted", of every pair's trace through its strip's gain, polarity,
// filters and delay (and EQ at the trace's position when `with_eq`), each offset by its measured
// arrival relative to the first pair's trace. A trace adds nothing where it is below its gate;
// the confidence is that of the contributions weighted by how loud each source plays there.
// None without pairs; a trace without its 240 grid values is left out.
std::optional<trace::Trace> sum_of(std::span<const Played> pairs, bool with_eq);

}  // namespace engine::design
