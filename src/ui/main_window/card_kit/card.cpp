/*
 * Builds the node trees of the right pane's cards from plain strings and child nodes. A card is a
 * div with the group role whose first child is the header and whose rows follow in the order
 * given; a row is a label div beside its control. Names reach the controls through context:
 * named_field wraps a control in a small component that provides the name before handing the
 * control back. Header buttons and ordinary rows go through it, while plain_row leaves it out.
 */
#include "src/ui/main_window/card_kit/card.hpp"

#include "shared-ui/src/components/field_label.hpp"
#include "vdom/html.hpp"

namespace ui::main_window {

vdom::Prop cls(std::string c) { return vdom::attr("class", std::move(c)); }

namespace {

struct NamedProps {
  std::string name;
  vdom::Node control;
  // A control is built anew with its card: it renders with it, as an element would.
  bool operator==(const NamedProps&) const { return false; }
};

// Lends the name to the fields and drop-downs in the control, which screen readers read as their
// names.
vdom::Node named_view(const NamedProps& p) {
  // Provided from this wrapper rather than by whoever builds the card, so two rows of one card can
  // each lend their own name.
  vdom::provide_context(shared_ui::components::FieldLabel{p.name});
  return p.control;
}
}  // namespace

vdom::Node named_field(std::string name, vdom::Node control) {
  return vdom::component(named_view, NamedProps{std::move(name), std::move(control)});
}

std::vector<vdom::Prop> card_props(std::string class_, std::string name, std::vector<vdom::Prop> more) {
  std::vector<vdom::Prop> props{cls(std::move(class_)), vdom::attr("role", "group"),
                                vdom::attr("aria-label", std::move(name))};
  // Appended after the class, role and label, in the order the caller gave them.
  for (auto& p : more) props.push_back(std::move(p));
  return props;
}

vdom::Node card(std::string class_, std::string name, std::vector<vdom::Node> rows) {
  return card_with_buttons(std::move(class_), std::move(name), {}, std::move(rows));
}

vdom::Node card_with_buttons(std::string class_, std::string name, std::vector<vdom::Node> buttons,
                             std::vector<vdom::Node> rows) {
  std::vector<vdom::Node> children;
  // One more than the rows, for the header: three rows make four children.
  children.reserve(rows.size() + 1);
  // The name is copied here because card_props still needs it for the group's label below; moving
  // it would leave that label without its text.
  children.push_back(card_header(name, std::move(buttons)));
  for (auto& row : rows) children.push_back(std::move(row));
  return vdom::el("div", card_props(std::move(class_), std::move(name)), std::move(children));
}

vdom::Node card_header(std::string name, std::vector<vdom::Node> buttons, bool selected) {
  // Copies the name before the next statement moves it into named_field.
  vdom::Node title = vdom::el("span", {cls("name"), vdom::span_role()}, {vdom::text(name)});
  return vdom::el("div", {cls(selected ? "folder static selected" : "folder static")},
                  {std::move(title), named_field(std::move(name), vdom::fragment(std::move(buttons)))});
}

vdom::Node card_row(std::string label, vdom::Node control) {
  // A copy made first, since the order in which call arguments are evaluated is unspecified:
  // copying and moving the label within one call could read it after the move.
  std::string name = label;
  return plain_row(std::move(label), named_field(std::move(name), std::move(control)));
}

vdom::Node plain_row(std::string label, vdom::Node control) {
  return vdom::el("div", {cls("row")},
                  {vdom::el("div", {cls("label")}, {vdom::text(std::move(label))}), std::move(control)});
}

// The box makes the controls one node, so card_row lends the row's label to all of them together.
vdom::Node card_controls_row(std::string label, std::vector<vdom::Node> controls) {
  return card_row(std::move(label), vdom::el("div", {cls("controls")}, std::move(controls)));
}

}  // namespace ui::main_window
