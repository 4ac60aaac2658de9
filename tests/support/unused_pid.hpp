#pragma once
// A process id no process has, for files that name a writer no longer running.
#include <sys/types.h>

#include <fstream>

namespace test_support {

// The system hands out ids below its highest, never that one. The id of a reaped child would do
// only until the ids wrap, which on a busy machine with 32768 of them takes seconds.
inline pid_t unused_pid() {
  std::ifstream limit("/proc/sys/kernel/pid_max");
  pid_t pid = -1;
  limit >> pid;
  return pid;
}

}  // namespace test_support
