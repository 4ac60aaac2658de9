#pragma once
// The web content process a window of this process runs its page in, and resident figures
// from /proc, for benchmarks that watch what the page holds.
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace test_support {

// The web content process this process started (WebKit names it so; 15 bytes of it show).
inline std::optional<pid_t> web_process() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    int parent = 0;
    char state = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
    if (parent == ::getpid() && line.substr(open + 1, close - open - 1).starts_with("WebKitWebProces"))
      return pid_t(std::stoi(entry.path().filename()));
  }
  return std::nullopt;
}

// Resident megabytes (VmRSS) of `pid`; 0 once it is gone.
inline double resident_mb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

}  // namespace test_support
