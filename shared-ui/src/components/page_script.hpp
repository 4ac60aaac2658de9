#pragma once
// A short script for the page of the component being rendered or handled, when it has one; its
// answer is not awaited.
#include <string>

#include "vdom/document.hpp"

namespace shared_ui::components {

inline void run_script(const std::string& script) {
  if (auto doc = vdom::document()) doc->eval(script);
}

}  // namespace shared_ui::components
