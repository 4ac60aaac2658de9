#pragma once
// The one open name prompt, or the row an item menu acts on (as that row's rename prompt).
#include <cstdint>
#include <string>
#include <variant>

namespace ui::main_window {

namespace prompt {
struct NewPosition {
  friend bool operator==(const NewPosition&, const NewPosition&) = default;
};
struct RenamePosition {
  std::string position;
  friend bool operator==(const RenamePosition&, const RenamePosition&) = default;
};
struct DeletePosition {
  std::string position;
  friend bool operator==(const DeletePosition&, const DeletePosition&) = default;
};
struct NewSource {
  friend bool operator==(const NewSource&, const NewSource&) = default;
};
struct RenameSource {
  std::string source;
  friend bool operator==(const RenameSource&, const RenameSource&) = default;
};
struct DeleteSource {
  std::string source;
  friend bool operator==(const DeleteSource&, const DeleteSource&) = default;
};
// Where a snapped capture goes; the flags ask for a new name instead of a list choice.
struct Capture {
  std::string source;
  std::string position;
  bool new_source = false;
  bool new_position = false;
  friend bool operator==(const Capture&, const Capture&) = default;
};
struct RenameTrace {
  std::uint32_t id = 0;
  friend bool operator==(const RenameTrace&, const RenameTrace&) = default;
};
struct DeleteTrace {
  std::uint32_t id = 0;
  friend bool operator==(const DeleteTrace&, const DeleteTrace&) = default;
};
struct SendToWing {
  std::string target;
  friend bool operator==(const SendToWing&, const SendToWing&) = default;
};
struct SaveAs {
  friend bool operator==(const SaveAs&, const SaveAs&) = default;
};
struct RenameProject {
  std::string project;
  friend bool operator==(const RenameProject&, const RenameProject&) = default;
};
struct DeleteProject {
  std::string project;
  friend bool operator==(const DeleteProject&, const DeleteProject&) = default;
};
}  // namespace prompt

// Variant order is the prompt's index.
using Prompt = std::variant<prompt::NewPosition, prompt::RenamePosition, prompt::DeletePosition,
                            prompt::NewSource, prompt::RenameSource, prompt::DeleteSource, prompt::Capture,
                            prompt::RenameTrace, prompt::DeleteTrace, prompt::SendToWing, prompt::SaveAs,
                            prompt::RenameProject, prompt::DeleteProject>;

}  // namespace ui::main_window
