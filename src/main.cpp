// Process entry: one executable, its role chosen by the arguments or its own file name.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "api/client/product.hpp"
#include "src/engine/menu_bar/run.hpp"
#include "src/engine/server/run.hpp"
#include "src/engine/settings/settings.hpp"
#include "src/engine/supervisor/supervise.hpp"
#include "src/logging/logging.hpp"
#include "src/logging/quoted.hpp"
#include "src/proto/mtime.hpp"
#include "src/role/role.hpp"
#include "shell/launch.hpp"
#include "src/ui/main_window/window/main_window.hpp"
#include "src/ui/main_window/startup/shell_config.hpp"
#include "src/web/serve.hpp"
#include "vdom/html.hpp"

namespace {

const logging::Module entry_log{""};

// The last component of the running executable's path; none when it cannot be read or is no
// ordinary file name.
std::optional<std::string> executable_name() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_filename() || exe.filename() == "." || exe.filename() == "..") return std::nullopt;
  return exe.filename().string();
}

// Runs a role whose process ends here, holding its log guard until the role returns.
template <class Run>
int run_role(role::Role role, Run run) {
  auto guard = logging::init_logging(role::log_name(role));
  logging::log_panics();
  const int code = run();
  guard.reset();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // Fixed before anything else: the hello must name the file this process started from.
  proto::exe_mtime();
  // A peer that went away is a write error to handle, never the end of the process.
  ::signal(SIGPIPE, SIG_IGN);

  const std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
  const auto name = executable_name();
  const role::Role chosen = role::role_of(args, name ? std::optional<std::string_view>(*name) : std::nullopt);
  switch (chosen) {
    case role::Role::supervisor:
      return run_role(chosen, [] { return engine::supervisor::supervise(); });
    case role::Role::engine:
      return run_role(chosen, [] { return engine::server::run(); });
    case role::Role::web:
      return run_role(chosen, [argc, argv] { return web::run(argc, argv); });
    case role::Role::agent: {
      auto guard = logging::init_logging(role::log_name(chosen));
      logging::log_panics();
      const std::optional<std::string_view> first =
          argc > 0 ? std::optional<std::string_view>(argv[0]) : std::nullopt;
      entry_log.info(fmt::format("engine helper launched, parent pid {}, {}", ::getppid(),
                                 first ? fmt::format("Some({})", logging::quoted(*first)) : "None"));
      return engine::menu_bar::run(std::move(guard));
    }
    case role::Role::window:
      break;
  }

  // Asking for the usage or the version, or a mistyped option, must not open a window, which
  // would start an engine and the web remote that outlive it.
  const role::WindowArgs asked = role::window_args(args);
  switch (asked.asked) {
    case role::Asked::help:
      fmt::print("{}", role::usage());
      return 0;
    case role::Asked::version:
      fmt::print("{} {}\n", api::client::product.name, api::client::product.version_display);
      return 0;
    case role::Asked::unknown_option:
      fmt::print(stderr, "korvane: unknown option {}\n{}", logging::quoted(asked.argument), role::usage());
      return 2;
    case role::Asked::window:
      break;
  }

  // The desktop window keeps its guard in the slot that its quit flow empties.
  logging::keep_log_guard(logging::init_logging(role::log_name(chosen)));
  logging::log_panics();
  entry_log.info("window starting", {{"version", api::client::product.version_display}, {"pid", ::getpid()}});
  auto code = vexa_desktop::launch::launch(vdom::component(ui::main_window::main_window), {},
                                           {ui::main_window::shell_config()});
  if (!code) entry_log.error(fmt::format("the window could not start: {}", code.error()));
  // A stop signal ends the window here: a preference change still unwritten gets its last try.
  engine::settings::Settings::save_pending();
  logging::flush_logs();
  return code.value_or(1);
}
