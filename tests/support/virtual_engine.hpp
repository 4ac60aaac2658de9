#pragma once
// A real `korvane --engine` on the virtual room, with a configuration folder and a network
// namespace of its own, for the programs that measure what a running engine costs.
#include <stdlib.h>

#include <expected>
#include <string>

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

}  // namespace engine_bench
