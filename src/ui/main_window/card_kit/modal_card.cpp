/*
 * Assembles the props that make an element a modal dialog, and runs the focus script when that
 * element is mounted.
 */
#include "src/ui/main_window/card_kit/modal_card.hpp"

#include "vdom/document.hpp"
#include "vdom/event.hpp"

namespace ui::main_window {

std::vector<vdom::Prop> modal_card_props(std::string cls, std::string title, std::vector<vdom::Prop> more,
                                         std::string described_by) {
  // An empty `described_by` becomes nullopt rather than an empty id. The tabindex of -1 lets a
  // script focus the card itself while keeping it out of the Tab order.
  std::vector<vdom::Prop> props{vdom::attr("class", std::move(cls)),
                                vdom::attr("role", "dialog"),
                                vdom::attr("aria-modal", "true"),
                                vdom::attr("aria-label", std::move(title)),
                                vdom::attr("aria-describedby",
                                           described_by.empty() ? std::nullopt : std::optional(described_by)),
                                vdom::attr("tabindex", "-1"),
                                vdom::on("mounted", [](vdom::Event&) {
                                  // Runs on mounting, when the card is in the page for the script
                                  // to find; without a document the step is skipped.
                                  if (auto doc = vdom::document()) doc->eval(std::string(modal_focus_js));
                                })};
  for (auto& p : more) props.push_back(std::move(p));
  return props;
}

}  // namespace ui::main_window
