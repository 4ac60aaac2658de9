#pragma once
// A strip's equalisation as the parameter listing of a Galileo output: one line per processor
// parameter, a dotted path, " = " and the value.
#include <string>
#include <vector>

#include "src/engine/design/parts.hpp"
#include "src/engine/design/source.hpp"

namespace engine::compass {

struct Listing {
  std::string text;
  std::string channel;  // the output channel's name: " / " made one space
  std::vector<std::string> notes;
};

// The strip as Source::flat returns it for one position, with the parts it returns.
Listing render(const design::Source& strip, design::Parts parts);

}  // namespace engine::compass
