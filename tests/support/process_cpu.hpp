#pragma once
// CPU time used so far: a process's, and the calling thread's.
#include <sys/types.h>
#include <unistd.h>

#include <ctime>

#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

// CPU seconds (user and system) a process has used so far, from /proc, in the scheduler's
// ticks (10 ms on most systems); 0 once the process is gone.
inline double process_cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line) || line.rfind(')') == std::string::npos) return 0;
  // The fields after the command's name, which may hold spaces and parentheses itself.
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string skip;
  for (int field = 3; field < 14; ++field) rest >> skip;  // state ... cmajflt
  double user = 0, system = 0;
  rest >> user >> system;
  return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// CPU seconds the calling thread has used so far: other work on the machine does not count.
inline double thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

}  // namespace test_support
