// Process entry: one executable, its role chosen by the arguments or its own file name.

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "api/client/product.hpp"
#include "src/engine/server/run.hpp"
#include "src/engine/supervisor/supervise.hpp"
#include "src/logging/logging.hpp"
#include "src/proto/mtime.hpp"

namespace {

const logging::Module entry_log{""};

// True when an argument after the program name is exactly `wanted`, byte for byte.
bool has_argument(int argc, char** argv, std::string_view wanted) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == wanted) return true;
  }
  return false;
}

// The login-item helper runs this same executable under the name "Korvane Engine".
bool started_as_engine_helper() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return !ec && exe.filename() == "Korvane Engine";
}

int not_built(std::string_view role) {
  entry_log.error(fmt::format("the {} role is not available in this build", role));
  return 1;
}

// Runs a role whose process ends here, holding its log guard until the role returns.
template <class Role>
int run_role(std::string_view log_name, Role role) {
  auto guard = logging::init_logging(log_name);
  logging::log_panics();
  const int code = role();
  guard.reset();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // Fixed before anything else: the hello must name the file this process started from.
  proto::exe_mtime();
  // A peer that went away is a write error to handle, never the end of the process.
  ::signal(SIGPIPE, SIG_IGN);

  if (has_argument(argc, argv, "--engine")) {
    if (has_argument(argc, argv, "--supervise"))
      return run_role("korvane-supervisor", engine::supervisor::supervise);
    return run_role("korvane-engine", [] { return engine::server::run(); });
  }
  if (has_argument(argc, argv, "--web"))
    return run_role("korvane-web", [] { return not_built("web remote"); });

  if (started_as_engine_helper()) {
    auto guard = logging::init_logging("korvane-supervisor");
    logging::log_panics();
    const std::optional<std::string_view> first =
        argc > 0 ? std::optional<std::string_view>(argv[0]) : std::nullopt;
    entry_log.info(fmt::format("engine helper launched, parent pid {}, {}", ::getppid(),
                               first ? fmt::format("Some({:?})", *first) : "None"));
    const int code = not_built("menu-bar agent");
    guard.reset();
    return code;
  }

  // The desktop window keeps its guard in the slot that its quit flow empties.
  logging::keep_log_guard(logging::init_logging("korvane-ui"));
  logging::log_panics();
  entry_log.info("window starting", {{"version", api::client::product.version_display}, {"pid", ::getpid()}});
  const int code = not_built("desktop window");
  logging::flush_logs();
  return code;
}
