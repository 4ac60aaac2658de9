#pragma once
// The card of an overlay (message dialog, name prompt, delay search): a modal dialog to screen
// readers, named by its title. Once shown it takes the focus unless a field of its own took it,
// and while it is open Tab and Shift+Tab go round its own controls only, never to the dimmed
// window behind it.
#include <string>
#include <string_view>
#include <vector>

#include "vdom/html.hpp"

namespace ui::main_window {

// The page script a shown card runs: installs the Tab keeper once per page, then brings the
// focus into the newest open card.
extern const std::string_view MODAL_FOCUS_SCRIPT;

// The card's props: `cls` and `title`, then `more` (its own listeners).
std::vector<vdom::Prop> modal_card_props(std::string cls, std::string title,
                                         std::vector<vdom::Prop> more = {});

}  // namespace ui::main_window
