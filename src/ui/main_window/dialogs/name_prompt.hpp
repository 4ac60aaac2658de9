#pragma once
// The name prompt card: one modal card that asks for a name, confirms a deletion or chooses
// where a captured measurement goes. Its rows report changes; the window acts on them.
#include <string>
#include <string_view>
#include <vector>

#include "src/ui/main_window/core/prompt.hpp"
#include "vdom/callback.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

// The list entry of a capture row that asks for a new name instead.
inline constexpr std::string_view NEW_NAME_CHOICE = "\x01new";

struct name_promptProps {
  Prompt prompt;
  std::string title;
  std::string value;  // the text field's initial text
  std::vector<std::string> sources;
  std::vector<std::string> positions;
  vdom::Callback<void(Prompt)> on_change;
  vdom::Callback<void(std::string)> on_submit;
  vdom::Callback<void()> on_cancel;
  friend bool operator==(const name_promptProps&, const name_promptProps&) = default;
};

struct capture_rowProps {
  std::string label;  // "Source" or "Position"
  std::string value;
  bool is_new = false;  // a field for a new name instead of the list
  std::vector<std::string> options;
  std::string new_label;
  vdom::Callback<void(std::string, bool)> on_change;
  friend bool operator==(const capture_rowProps&, const capture_rowProps&) = default;
};

// The four confirmations carry no text.
bool is_deletion(const Prompt& prompt);

vdom::Node name_prompt(const name_promptProps& props);
vdom::Node capture_row(const capture_rowProps& props);

}  // namespace ui::main_window
