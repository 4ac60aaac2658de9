/*
 * Sets up the calling thread's name and scheduling, and gives it a clock and sleeps to pace itself
 * by. mono_ns() and sleep_until_ns() share CLOCK_MONOTONIC, so a time from the first plus an
 * interval is a deadline for the second.
 */
#include "audio/thread.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace audio {

void name_thread(std::string_view name) {
  // Fifteen bytes at most are copied into sixteen zeroed ones, so the name stays terminated.
  char buf[16] = {};
  std::memcpy(buf, name.data(), name.size() < 15 ? name.size() : 15);
  pthread_setname_np(pthread_self(), buf);
}

bool make_realtime() {
  sched_param p{};
  p.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
}

namespace {

// The kernel's sched_attr (its first version); the C library has no wrapper for it.
struct SchedAttr {
  // Tells the kernel which version of the structure it is given.
  std::uint32_t size = sizeof(SchedAttr);
  std::uint32_t sched_policy = SCHED_OTHER;
  std::uint64_t sched_flags = 0;
  std::int32_t sched_nice = 0;
  std::uint32_t sched_priority = 0;
  std::uint64_t sched_runtime = 0;  // a fair thread's slice, in nanoseconds
  std::uint64_t sched_deadline = 0;
  std::uint64_t sched_period = 0;
};
constexpr std::uint64_t SCHED_FLAG_RESET_ON_FORK = 0x01;
constexpr std::uint64_t SHORT_SLICE_NS = 100'000;  // the shortest the kernel takes

}  // namespace

bool ask_short_turns() {
  SchedAttr attr;
  attr.sched_flags = SCHED_FLAG_RESET_ON_FORK;
  // The call sets the nice value too, so the present one is passed back to leave the thread's
  // share unchanged.
  attr.sched_nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
  attr.sched_runtime = SHORT_SLICE_NS;
  return ::syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
}

std::int64_t mono_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void sleep_until_ns(std::int64_t deadline) {
  timespec t{};
  t.tv_sec = deadline / 1'000'000'000;
  t.tv_nsec = deadline % 1'000'000'000;
  // The deadline is absolute, so sleeping again after a signal adds no delay. The error is the
  // return value, not errno.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {}
}

// Nobody notifies the local condition variable; the stop token itself wakes the wait. The
// predicate is true only on a stop, hence the negation.
bool sleep_until(std::stop_token stop, std::chrono::steady_clock::time_point deadline) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  return !cv.wait_until(lock, stop, deadline, [&] { return stop.stop_requested(); });
}

}  // namespace audio
