#pragma once
// A strip as the console's text commands, with notes on what the console cannot reproduce.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "src/engine/design/parts.hpp"
#include "src/engine/design/source.hpp"

namespace engine::wing {

struct Command {
  std::string commands;  // every command, joined with ","
  std::vector<std::string> notes;

  friend bool operator==(const Command&, const Command&) = default;
};

// `strip` and `parts` as Source::flat returns them. Errors: "no such Wing target: {}",
// "{} has a value that is not a number, not sent", "nothing selected to send".
std::expected<Command, std::string> command(std::string_view target, const design::Source& strip,
                                            design::Parts parts);

}  // namespace engine::wing
