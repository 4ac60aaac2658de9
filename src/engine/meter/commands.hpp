#pragma once
// The queue that carries commands from the meter's handle to its thread: unbounded, one
// receiver; once the receiver has finished, whatever is sent is dropped.
#include "channel/queue.hpp"
#include "src/engine/meter/params.hpp"

namespace engine::meter {

using Commands = channel::Queue<Cmd>;

}  // namespace engine::meter
