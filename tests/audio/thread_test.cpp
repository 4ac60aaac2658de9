// Short scheduler turns: the calling thread takes them, a thread it starts afterwards does not,
// and the thread's nice value is kept.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "audio/thread.hpp"

namespace {

// The calling thread's slice in nanoseconds, from the scheduler's own report; none where the
// kernel reports no slice.
std::optional<long> own_slice() {
  std::ifstream sched("/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/sched");
  for (std::string line; std::getline(sched, line);)
    if (line.starts_with("se.slice")) return std::stol(line.substr(line.find(':') + 1));
  return std::nullopt;
}

TEST(ShortTurns, TheCallingThreadTakesThemItsLaterThreadsDoNotAndItsNiceStays) {
  std::optional<long> before, after, started;
  int nice_before = 0, nice_after = 0;
  bool taken = false;
  // On a thread of its own, so that the test program's own thread keeps its turns.
  std::thread([&] {
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    ASSERT_EQ(::setpriority(PRIO_PROCESS, tid, 5), 0);
    nice_before = ::getpriority(PRIO_PROCESS, tid);
    before = own_slice();
    taken = audio::ask_short_turns();
    after = own_slice();
    nice_after = ::getpriority(PRIO_PROCESS, tid);
    std::thread([&] { started = own_slice(); }).join();
  }).join();
  if (!before) GTEST_SKIP() << "this kernel reports no scheduler slice";
  ASSERT_TRUE(taken);
  if (after == before && before != 100'000) GTEST_SKIP() << "this kernel takes no slice from a thread";
  EXPECT_EQ(after, 100'000);
  EXPECT_EQ(started, before) << "a thread started afterwards inherited the short turns";
  EXPECT_EQ(nice_after, nice_before);
}

}  // namespace
