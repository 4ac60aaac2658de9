#pragma once
// Which engine answers on the engine port, from the Hello a new client is greeted with.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/engine/server/engine_process.hpp"

namespace test_support {

// The engine pid the Hello line `client` is greeted with names; none when none comes.
inline std::optional<pid_t> hello_pid(test_engine::Client& client) {
  const auto hello = client.line();
  if (!hello) return std::nullopt;
  const auto at = hello->find("pid:");
  if (at == std::string::npos) return std::nullopt;
  return static_cast<pid_t>(std::stol(hello->substr(at + 4)));
}

// The pid of the engine that greets a new client; none when none answers within `limit`.
inline std::optional<pid_t> engine_pid(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto client = test_engine::Client::connect(limit);
  if (!client) return std::nullopt;
  return hello_pid(*client);
}

}  // namespace test_support
