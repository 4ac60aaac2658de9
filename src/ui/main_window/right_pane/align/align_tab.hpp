#pragma once
// The Align tab: one strip card per source and, under the card of the source being aligned,
// the alignment panel with its reference, searches, candidates and the two closing buttons.
#include <string>

#include "src/ui/main_window/core/cells.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

// The card of `name`, then its alignment panel while a session aligns it.
vdom::Node align_tab(const Cells& cells, const std::string& name);

// What a candidate's button says.
std::string candidate_label(const AlignSession& s, const AlignCandidate& c);

}  // namespace ui::main_window
