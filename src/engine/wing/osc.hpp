#pragma once
// The one OSC message the console takes a command text in: address "/", one string argument.
#include <string>
#include <string_view>

namespace engine::wing {

// "/" and ",s" and the text, each closed by zero bytes up to the next multiple of four.
std::string osc_str(std::string_view text);

}  // namespace engine::wing
