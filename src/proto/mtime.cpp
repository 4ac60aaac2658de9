/*
 * Reads file times with stat and caches the running executable's.
 */
#include "src/proto/mtime.hpp"

#include <sys/stat.h>

#include <mutex>

namespace proto {

std::uint64_t mtime_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec);
}

std::uint64_t exe_mtime() {
  static std::once_flag once;
  static std::uint64_t value = 0;
  // Threads calling together wait here until the one read has stored its value.
  std::call_once(once, [] { value = mtime_of("/proc/self/exe"); });
  return value;
}

}  // namespace proto
