#pragma once
// The generator's test signal, written as its bare variant name.
#include "src/kvn/kvn.hpp"

namespace engine::wire {

enum class Signal { Off, Sine, Pink, Sweep, Chirp };

constexpr auto kvn_enum(kvn::tag<Signal>) {
  return kvn::enumeration<Signal>("Signal")
      .variant(Signal::Off, "Off")
      .variant(Signal::Sine, "Sine")
      .variant(Signal::Pink, "Pink")
      .variant(Signal::Sweep, "Sweep")
      .variant(Signal::Chirp, "Chirp");
}

}  // namespace engine::wire
