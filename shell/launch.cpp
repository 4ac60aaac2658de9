#include "shell/launch.hpp"

namespace vexa_desktop::launch {

std::expected<std::unique_ptr<Shell>, std::string> Shell::start() {
  auto server = edits::EditWebsocket::start();
  if (!server) return std::unexpected(server.error());
  return std::unique_ptr<Shell>(new Shell(std::move(*server)));
}

Shell::Shell(std::unique_ptr<edits::EditWebsocket> server)
    : executor_(clock_), driver_(executor_), server_(std::move(server)) {}

webview::WebviewInstance& Shell::open_window(const config::Config& config, vdom::Node root) {
  window_ = std::make_unique<webview::WebviewInstance>(config, std::move(root), executor_, server_->shared());
  return *window_;
}

std::expected<void, std::string> launch(vdom::Node root, const config::Config& config) {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("GTK could not be initialised"));
  auto shell = Shell::start();
  if (!shell) return std::unexpected(shell.error());
  auto& window = (*shell)->open_window(config, std::move(root));
  // Only the first destroy ends the loop; the shell's own teardown destroys the window again.
  gulong quit = g_signal_connect(window.window(), "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_main();
  if (g_signal_handler_is_connected(window.window(), quit))
    g_signal_handler_disconnect(window.window(), quit);
  return {};
}

}  // namespace vexa_desktop::launch
