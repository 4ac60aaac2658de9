#pragma once
// Which role a process of the one executable runs, from its arguments and its own file name.
#include <optional>
#include <span>
#include <string_view>

namespace role {

enum class Role { supervisor, engine, web, agent, window };

// The executable's name under which it is the menu-bar agent.
inline constexpr std::string_view AGENT_NAME = "Korvane Engine";

// `args` are the arguments after the program name, compared byte for byte; `exe_name` the
// last component of the running executable's path, none when it cannot be read.
Role role_of(std::span<const std::string_view> args, std::optional<std::string_view> exe_name);

// The log name of a role.
std::string_view log_name(Role role);

// What the arguments of a process that would open the window ask instead.
enum class Asked { window, help, version, unknown_option };

struct WindowArgs {
  Asked asked = Asked::window;
  std::string_view argument;  // the one that decided; empty for the window
};

// The first argument that asks for the usage ("--help", "-h"), the version ("--version", "-V")
// or is an option no role reads (any other argument starting with "-") decides; files handed to
// the window and the roles' own options leave it the window.
WindowArgs window_args(std::span<const std::string_view> args);

// The roles and options, for --help and after an unknown option.
std::string_view usage();

}  // namespace role
