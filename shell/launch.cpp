#include "shell/launch.hpp"

#include <cstdlib>

#include "shell/log.hpp"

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

void launch(vdom::Node root, const config::Config& config) {
  gtk_init(nullptr, nullptr);
  auto shell = Shell::start();
  if (!shell) {
    logs::launch.error(shell.error());
    std::exit(1);
  }
  auto& window = (*shell)->open_window(config, std::move(root));
  g_signal_connect(window.window(), "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_main();
  std::exit(0);
}

}  // namespace vexa_desktop::launch
