#include "src/engine/menu_bar/open_window.hpp"

#include <unistd.h>

#include <glib.h>

#include <string>
#include <system_error>

#include <fmt/format.h>

#include "src/logging/logging.hpp"
#include "src/logging/quoted.hpp"

namespace engine::menu_bar {

namespace {

const logging::Module log{"engine::menu_bar"};

// In the started process, before it runs the window: away from the agent's session, so that
// the agent's end (or its terminal's) does not reach it.
void own_session(gpointer) { ::setsid(); }

}  // namespace

std::optional<std::filesystem::path> window_beside(const std::filesystem::path& exe) {
  if (!exe.has_filename() || !exe.has_parent_path() || exe.filename() == "." || exe.filename() == "..")
    return std::nullopt;
  return exe.parent_path() / WINDOW_EXECUTABLE;
}

void open_window() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const auto window = ec ? std::nullopt : window_beside(exe);
  if (!window) {
    log.warn("menu bar: Open Korvane: no enclosing app");
    return;
  }
  const std::string path = window->string();
  log.info(fmt::format("menu bar: Open Korvane {}", logging::quoted(path)));
  std::string argument = path;
  char* argv[] = {argument.data(), nullptr};
  GError* error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts it through an intermediate process that it
  // reaps at once: the window becomes nobody's child here and leaves no zombie behind.
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, own_session, nullptr, nullptr, &error)) {
    log.warn(fmt::format("menu bar: open {} failed: {}", logging::quoted(path), error->message));
    g_error_free(error);
  }
}

}  // namespace engine::menu_bar
