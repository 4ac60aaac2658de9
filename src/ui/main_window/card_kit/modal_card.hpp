#pragma once
// The card of an overlay (message dialog, name prompt, delay search): a modal dialog to screen
// readers, named by its title and described by its text. Once shown it takes the focus unless a
// field of its own took it, and while it is open Tab and Shift+Tab go round its own controls
// only, never to the dimmed window behind it; once it closes, the focus goes back to what had it
// before, or to what took that control's place when it is gone.
#include <string>
#include <string_view>
#include <vector>

#include "vdom/html.hpp"

namespace ui::main_window {

// The page script a shown card runs (modal_focus.js), and the window once at its start so that
// the focus trail is kept before the first card opens: installs the Tab keeper and the focus
// trail once per page, then brings the focus into the open card on top.
extern const std::string_view modal_focus_js;

// The card's props: `cls` and `title`, then `more` (its own listeners), and the id of the element
// whose text describes it (none when empty).
std::vector<vdom::Prop> modal_card_props(std::string cls, std::string title,
                                         std::vector<vdom::Prop> more = {}, std::string described_by = {});

}  // namespace ui::main_window
