#pragma once
// The desktop shell's start: GTK, the edit channel, the task executor and the first window.
#include <expected>
#include <memory>
#include <string>

#include "shell/config.hpp"
#include "shell/edit_server.hpp"
#include "shell/executor_driver.hpp"
#include "shell/webview.hpp"
#include "vdom/node.hpp"

namespace vexa_desktop::launch {

// What every window of the process shares. GTK must be initialised on this thread first.
class Shell {
 public:
  static std::expected<std::unique_ptr<Shell>, std::string> start();

  // The window shows itself once its page has started, when the configuration asks for it.
  webview::WebviewInstance& open_window(const config::Config& config, vdom::Node root);

  vdom::Executor& executor() { return executor_; }
  const std::shared_ptr<edits::EditShared>& edit_server() const { return server_->shared(); }

 private:
  explicit Shell(std::unique_ptr<edits::EditWebsocket> server);

  vdom::SteadyClock clock_;
  vdom::Executor executor_;
  ExecutorDriver driver_;
  std::unique_ptr<edits::EditWebsocket> server_;
  std::unique_ptr<webview::WebviewInstance> window_;
};

// Runs the root component in one window until it is closed, then returns with the shell
// gone: the window, the element tree and the edit server (its thread joined). The error is
// the launch's fatal text, when GTK or the shell could not start.
std::expected<void, std::string> launch(vdom::Node root, const config::Config& config);

}  // namespace vexa_desktop::launch
