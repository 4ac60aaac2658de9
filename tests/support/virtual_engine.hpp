#pragma once
// A real `korvane --engine` on the virtual room, with a configuration folder and a network
// namespace of its own, for the programs that measure what a running engine costs.
#include <stdlib.h>
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include "src/engine/supervisor/child.hpp"
#include "tests/support/private_network.hpp"
#include "tests/support/temp_folder.hpp"

namespace engine_bench {

// The engine with `folder` as its configuration and home folder; its output is not read.
inline std::expected<engine::supervisor::Child, std::string> spawn_virtual_engine(
    const std::string& korvane, const test_support::TempFolder& folder) {
  // The engine takes fixed ports: another one on this machine must not answer instead.
  if (!test_support::private_network()) return std::unexpected("network namespaces are refused here");
  ::setenv("KORVANE_AUDIO_HOST", "virtual", 1);
  ::setenv("XDG_CONFIG_HOME", folder.path.c_str(), 1);
  ::setenv("HOME", folder.path.c_str(), 1);
  auto spawned = engine::supervisor::spawn(korvane, {"--engine"}, engine::supervisor::Stdio::output_piped);
  if (spawned) spawned->close_pipe();
  return spawned;
}

// A new configuration folder has no FFT wisdom: the engine's first start measures its plans on a
// thread of its own for a while (about a core for most of a minute), which is not what running
// costs. Waits until that thread of `pid` has ended, at most five minutes.
inline void wait_until_planned(pid_t pid) {
  using namespace std::chrono_literals;
  const auto planning = [pid] {
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
      std::string name;
      if (std::ifstream comm(task.path() / "comm"); std::getline(comm, name) && name == "fft-planner")
        return true;
    }
    return false;
  };
  for (const auto until = std::chrono::steady_clock::now() + 300s;
       planning() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(1s);
}

}  // namespace engine_bench
