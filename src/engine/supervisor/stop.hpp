#pragma once
// Requests to the running engine from the menu-bar agent, each run in the background.
#include <atomic>
#include <cstdint>
#include <functional>

#include "src/engine/client/endpoint.hpp"

namespace engine::supervisor {

// Runs `job` on a thread of its own (joined by the next job under the same flag, or at exit) unless a job
// under the same flag still runs (the request is then dropped). The flag is set meanwhile.
void one_at_a_time(std::atomic<bool>& busy, std::function<void()> job);

// Shuts the running engine down through its endpoint; on a quit an engine that has not ended
// after 2 s is killed. Returns at once.
void stop_engine();
// Asks the running engine to stop its measurement. Returns at once.
void stop_measurement();

// The jobs themselves, blocking the calling thread.
void stop_engine_job(std::uint16_t port = engine::client::PORT);
void stop_measurement_job(std::uint16_t port = engine::client::PORT);

}  // namespace engine::supervisor
