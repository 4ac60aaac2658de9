#pragma once
// What the engine sets on a playing generator, shared behind one lock with the render
// callback, which only tries it.
#include <memory>
#include <mutex>

#include "src/engine/wire/signal.hpp"

namespace engine::generator {

using engine::wire::Signal;

struct GenParams {
  float sine_hz = 1000.0f;
  float sweep_secs = 4.0f;
  float gen_db = -20.0f;
  Signal signal = Signal::Off;
  bool operator==(const GenParams&) const = default;
};

struct SharedParams {
  std::mutex lock;
  GenParams params;
};

}  // namespace engine::generator
