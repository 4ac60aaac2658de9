#pragma once
// A project file's text inflated on a thread of its own while its traces are read, checked and
// given their views on others, each as soon as its text has arrived: opening a large project
// then takes little more than inflating it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "src/engine/trace/trace.hpp"
#include "src/kvn/read_ahead.hpp"

namespace engine::trace {

struct Overlapped {
  std::string text;
  // The session's traces read ahead; those whose `n` is 0 and that pass their checks have
  // their views made.
  kvn::ReadAhead<Trace> traces;
};

// The text of project bytes and the traces read ahead of it; nothing unless the bytes are one
// gzip member in the writer's pieces, within `cap` and inflated whole and checked. Nothing is
// no verdict: the ordinary reading then decides, with its exact errors.
std::optional<Overlapped> read_overlapped(std::span<const std::uint8_t> bytes, std::size_t cap);

}  // namespace engine::trace
