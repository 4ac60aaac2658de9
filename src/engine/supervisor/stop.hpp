#pragma once
// Requests to the running engine from the menu-bar agent and the stop signals, each run in the
// background.
#include <cstdint>
#include <functional>

#include "src/engine/client/endpoint.hpp"
#include "src/engine/supervisor/control.hpp"

namespace engine::supervisor {

// Runs `job` on the slot's thread (joining the finished one before it) unless a job of the slot
// still runs (the request is then dropped). The slot is busy meanwhile.
void one_at_a_time(JobSlot& slot, std::function<void()> job);

// Shuts the running engine down through its endpoint; on a quit an engine that has not ended
// after 2 s is killed. Returns at once.
void stop_engine(Control& control);
// Asks the running engine to stop its measurement. Returns at once.
void stop_measurement(Control& control);

// The jobs themselves, blocking the calling thread.
void stop_engine_job(Control& control, std::uint16_t port = engine::client::PORT);
void stop_measurement_job(Control& control, std::uint16_t port = engine::client::PORT);

}  // namespace engine::supervisor
