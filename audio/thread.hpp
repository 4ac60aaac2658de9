#pragma once
// Helpers for the layer's stream threads.
#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string_view>

namespace audio {

// Names the calling thread (cut to the 15 bytes the system keeps).
void name_thread(std::string_view name);

// Asks for SCHED_FIFO on the calling thread; false when refused.
bool make_realtime();

// Asks the scheduler for short turns on the calling thread (a 0.1 ms slice, where the kernel
// takes one): woken while every core is busy, it waits less for a CPU, and its share stays the
// same. For threads that answer requests. Threads it starts keep the default. False when refused.
bool ask_short_turns();

// CLOCK_MONOTONIC in nanoseconds, and an absolute sleep on it that resumes after signals.
std::int64_t mono_ns();
void sleep_until_ns(std::int64_t deadline);

// Sleeps until `deadline` unless stop is requested first, which wakes it at once; false
// when stopped.
bool sleep_until(std::stop_token stop, std::chrono::steady_clock::time_point deadline);

}  // namespace audio
