/*
 * Sorts the command line in two independent steps: role_of picks the role from the options and the
 * executable's name, and window_args looks for a request or an unknown option that keeps the
 * window from opening. Neither prints or exits; the caller acts on the result.
 */
#include "src/role/role.hpp"

#include <algorithm>
#include <array>

namespace role {

namespace {

constexpr std::string_view ENGINE = "--engine";
constexpr std::string_view SUPERVISE = "--supervise";
constexpr std::string_view WEB = "--web";
// Read by the web remote itself.
constexpr std::string_view CHILD = "--child";
// window_args lets these pass; an option missing here would be reported as unknown.
constexpr std::array ROLE_OPTIONS{ENGINE, SUPERVISE, WEB, CHILD};

constexpr std::string_view USAGE =
    "Usage: korvane [PROJECT]\n"
    "       korvane --engine [--supervise]\n"
    "       korvane --web [--child]\n"
    "\n"
    "Without a role option it opens the window, with PROJECT (a .kvproject file) open.\n"
    "  --engine              run the measurement engine alone\n"
    "  --engine --supervise  run the engine and the web remote, and keep them running\n"
    "  --web                 run the web remote alone\n"
    "  --child               with --web: end when standard input closes\n"
    "  -h, --help            print this help and exit\n"
    "  -V, --version         print the version and exit\n"
    "Started under the name \"Korvane Engine\" it is the menu-bar agent, which supervises the\n"
    "engine and the web remote.\n";

}  // namespace

Role role_of(std::span<const std::string_view> args, std::optional<std::string_view> exe_name) {
  const auto has = [&](std::string_view wanted) { return std::ranges::find(args, wanted) != args.end(); };
  // The engine option is tested first, so "--web --engine" runs the engine. "--supervise" counts
  // only beside it.
  if (has(ENGINE)) return has(SUPERVISE) ? Role::supervisor : Role::engine;
  if (has(WEB)) return Role::web;
  // A name that could not be read equals nothing, so such a process becomes the window.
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

WindowArgs window_args(std::span<const std::string_view> args) {
  // Order decides: "a.kvproject -x --help" gives unknown_option with "-x", and the help request is
  // not reached.
  for (const std::string_view arg : args) {
    if (arg == "--help" || arg == "-h") return {Asked::help, arg};
    if (arg == "--version" || arg == "-V") return {Asked::version, arg};
    if (arg.starts_with('-') && std::ranges::find(ROLE_OPTIONS, arg) == ROLE_OPTIONS.end())
      return {Asked::unknown_option, arg};
  }
  return {};
}

std::string_view usage() { return USAGE; }

}  // namespace role
