/*
 * Turns starting at login on and off by writing or removing one desktop entry, and reads the state
 * back from that file. Nothing is cached, so a change made outside shows at the next status call.
 */
#include "src/ui/link/login_item.hpp"

#include <fstream>
#include <optional>

#include <fmt/format.h>

#include "api/client/product.hpp"
#include "api/client/write_atomic.hpp"
#include "src/role/role.hpp"

namespace ui::link::login_item {

namespace {

constexpr const char* ENTRY = "org.korvane.korvane-engine.desktop";

// The entry's path, beside the configuration folder under "autostart".
std::optional<std::filesystem::path> entry_path() {
  const auto folder = api::client::product.config_dir();
  if (!folder) return std::nullopt;
  return folder->parent_path() / "autostart" / ENTRY;
}

}  // namespace

// For example /opt/a b/5%$x becomes "/opt/a b/5%%\\$x" with its quotes: the percent sign doubles,
// the dollar sign gets two backslashes and the space needs only the quotes. One backslash in the
// path becomes four.
std::string exec_value(const std::filesystem::path& agent) {
  std::string quoted = "\"";
  for (char c : agent.string()) {
    // Inside quotes these four take a backslash; then every backslash is doubled again as the
    // string escape, and a percent sign is doubled as a field code would be.
    if (c == '"' || c == '`' || c == '$') {
      quoted += "\\\\";
      quoted += c;
    } else if (c == '\\') {
      quoted += "\\\\\\\\";
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

Status status() {
  const auto path = entry_path();
  if (!path) return Status::Unavailable;
  std::ifstream in(*path);
  // A file that cannot be opened counts as off, whether it is absent or unreadable.
  if (!in) return Status::Off;
  for (std::string line; std::getline(in, line);)
    if (line == "Hidden=true") return Status::Off;
  return Status::On;
}

std::expected<void, std::string> set(bool on, std::filesystem::path exe) {
  const auto path = entry_path();
  if (!path) return std::unexpected(std::string("there is no configuration folder"));
  const auto failed = [&](const char* verb, const std::error_code& ec) {
    return std::unexpected(fmt::format("Could not {} {}: {}", verb, path->string(), ec.message()));
  };
  std::error_code ec;
  if (!on) {
    // Removing an entry that is not there sets no error, so turning it off twice succeeds.
    std::filesystem::remove(*path, ec);
    if (ec) return failed("remove", ec);
    return {};
  }
  if (exe.empty()) exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // With a path passed in, ec is still clear from its declaration and this check passes.
  if (ec) return std::unexpected(fmt::format("Could not find this program: {}", ec.message()));
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return failed("write", ec);
  // The text is written whole and has no Hidden line, so turning it on also undoes a hidden entry.
  const std::string text = fmt::format(
      "[Desktop Entry]\nType=Application\nName={}\nExec={}\nTerminal=false\nX-GNOME-Autostart-enabled=true\n",
      role::AGENT_NAME, exec_value(exe.parent_path() / role::AGENT_NAME));
  if (auto written = api::client::write_atomic(*path, text); !written) return failed("write", written.error());
  return {};
}

}  // namespace ui::link::login_item
