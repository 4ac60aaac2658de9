#pragma once
// Dialogs, prompts, notices and quit: what is open, its answer channel, and what the flows
// around them remember.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "src/ui/main_window/core/dialog.hpp"
#include "src/ui/main_window/core/prompt.hpp"
#include "vdom/channel.hpp"
#include "vdom/reactive.hpp"

namespace ui::main_window {

using AnswerSender = vdom::OneShotSender<Answer>;

struct DialogCells {
  vdom::Signal<std::optional<Prompt>> prompt;
  std::shared_ptr<bool> capture_shown;  // the prompt held a capture when last seen
  vdom::Signal<std::optional<AnswerSender>> dialog_answer;
  vdom::Signal<std::optional<Dialog>> dialog;
  std::shared_ptr<bool> was_pending;  // the run state's pending flag as last seen
  std::string release_key;            // Base64 public key that offered builds must be signed with
  vdom::Signal<std::optional<std::string>> last_capture_source;
  std::shared_ptr<std::optional<std::filesystem::path>> startup_file;  // opened once connected
  vdom::Signal<bool> saving;
  std::shared_ptr<bool> quit_open;  // the quit question is being asked
  std::shared_ptr<std::optional<std::string>> warned_build;
};

}  // namespace ui::main_window
