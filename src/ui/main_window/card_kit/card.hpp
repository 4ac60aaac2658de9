#pragma once
// The frame every card of the right pane shares: a header that does not fold, then rows of a
// label and a control.
#include <string>
#include <vector>

#include "vdom/html.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

// The class attribute, the one prop nearly every element of a card carries.
vdom::Prop cls(std::string c);

// A card's element props: its class, and to screen readers a group named by its title, which
// they read before the controls in it; then `more` (its own listeners).
std::vector<vdom::Prop> card_props(std::string cls, std::string name, std::vector<vdom::Prop> more = {});
vdom::Node card(std::string cls, std::string name, std::vector<vdom::Node> rows);
// A card whose header carries buttons after its name.
vdom::Node card_with_buttons(std::string cls, std::string name, std::vector<vdom::Node> buttons,
                             std::vector<vdom::Node> rows);
// The header alone, with buttons after the name; `selected` marks the chosen card of a pair. The
// buttons are named by the card's name with their own ("EQ: On").
vdom::Node card_header(std::string name, std::vector<vdom::Node> buttons, bool selected = false);
// A row whose control stands directly beside its label.
vdom::Node card_row(std::string label, vdom::Node control);
// A row like `card_row` whose label is not lent to its control: screen readers name the control
// by what it says itself.
vdom::Node plain_row(std::string label, vdom::Node control);
// `control` with `name` as the name screen readers read for the fields and drop-downs in it: for
// controls whose row label alone does not tell them apart ("Band 3 Hz", "Main L Gain dB").
vdom::Node named_field(std::string name, vdom::Node control);
// A row whose controls sit in a "controls" box.
vdom::Node card_controls_row(std::string label, std::vector<vdom::Node> controls);

}  // namespace ui::main_window
