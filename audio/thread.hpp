#pragma once
// Helpers for the layer's stream threads.
#include <cstdint>
#include <string_view>

namespace audio {

// Names the calling thread (cut to the 15 bytes the system keeps).
void name_thread(std::string_view name);

// Asks for SCHED_FIFO on the calling thread; false when refused.
bool make_realtime();

// CLOCK_MONOTONIC in nanoseconds, and an absolute sleep on it that resumes after signals.
std::int64_t mono_ns();
void sleep_until_ns(std::int64_t deadline);

}  // namespace audio
