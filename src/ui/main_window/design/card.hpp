#pragma once
// The frame every card of the right pane shares: a header that does not fold, then rows of a
// label and a control.
#include <string>
#include <vector>

#include "vdom/node.hpp"

namespace ui::main_window {

vdom::Node card(std::string cls, std::string name, std::vector<vdom::Node> rows);
// A card's header of class `cls`: its name, then `buttons`.
vdom::Node card_header(std::string cls, std::string name, std::vector<vdom::Node> buttons);
// A row whose control stands directly beside its label.
vdom::Node card_row(std::string label, vdom::Node control);
// A row whose controls sit in a "controls" box.
vdom::Node card_controls_row(std::string label, std::vector<vdom::Node> controls);

}  // namespace ui::main_window
