#pragma once
// The message dialog over the window: its title, body and buttons by variant.
#include <optional>
#include <string>

#include "src/ui/main_window/core/dialog.hpp"
#include "vdom/callback.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

// What one dialog shows: the body is HTML; an absent label leaves that button out.
struct DialogFace {
  std::string title;
  std::string body;
  std::optional<std::string> cancel;
  std::optional<std::string> alternate;
  std::optional<std::string> primary;
  bool danger = false;  // the primary button is styled as dangerous
  // What screen readers read as the dialog's description, as plain text; none: the body's text,
  // which serves unless the body holds a list (they leave lists out).
  std::optional<std::string> description = std::nullopt;
  friend bool operator==(const DialogFace&, const DialogFace&) = default;
};

DialogFace dialog_face(const Dialog& dialog);

struct MessageDialogProps {
  Dialog dialog;
  vdom::Callback<void()> on_primary;
  vdom::Callback<void()> on_alternate;
  vdom::Callback<void()> on_cancel;
  friend bool operator==(const MessageDialogProps&, const MessageDialogProps&) = default;
};

vdom::Node message_dialog(const MessageDialogProps& props);

}  // namespace ui::main_window
