#include "src/role/role.hpp"

#include <algorithm>

namespace role {

Role role_of(std::span<const std::string_view> args, std::optional<std::string_view> exe_name) {
  const auto has = [&](std::string_view wanted) { return std::ranges::find(args, wanted) != args.end(); };
  if (has("--engine")) return has("--supervise") ? Role::supervisor : Role::engine;
  if (has("--web")) return Role::web;
  if (exe_name == AGENT_NAME) return Role::agent;
  return Role::window;
}

std::string_view log_name(Role role) {
  switch (role) {
    case Role::supervisor:
    case Role::agent:
      return "korvane-supervisor";  // the agent writes into the supervisor's log files
    case Role::engine:
      return "korvane-engine";
    case Role::web:
      return "korvane-web";
    case Role::window:
      break;
  }
  return "korvane-ui";
}

}  // namespace role
