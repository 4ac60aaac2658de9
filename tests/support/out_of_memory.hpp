#pragma once
// Making a real process run out of memory: its address space capped a little above what it
// holds, so that one large read fails with std::bad_alloc inside it.
#include <sys/resource.h>
#include <sys/types.h>

#include <fstream>
#include <string>

namespace test_support {

// A sanitizer's operator new ends the process when memory runs out instead of throwing.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool SANITIZED = true;
#else
inline constexpr bool SANITIZED = false;
#endif

// The process's address space in bytes, from /proc; 0 when it cannot be read.
inline rlim_t address_space(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// Caps `pid`'s address space at `room` bytes above what it holds now; false when it failed.
inline bool limit_address_space(pid_t pid, rlim_t room) {
  const rlim_t held = address_space(pid);
  if (held == 0) return false;
  const rlimit limit{held + room, held + room};
  return ::prlimit(pid, RLIMIT_AS, &limit, nullptr) == 0;
}

}  // namespace test_support
