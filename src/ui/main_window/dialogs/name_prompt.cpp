/*
 * Builds the modal card for an open prompt: a title, then the fields its kind needs, then two
 * buttons. Typed text lives in a signal inside the card, while a capture's source and position and
 * a send's target live in the prompt, so their handlers pass a whole new prompt to on_change.
 * Nothing is acted on here: OK, Delete and Enter in the text field end in on_submit; Cancel,
 * Escape in that field and a press on the background end in on_cancel.
 */
#include "src/ui/main_window/dialogs/name_prompt.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "shared-ui/src/components/button.hpp"
#include "shared-ui/src/components/dropdown.hpp"
#include "src/engine/wing/targets.hpp"
#include "src/ui/main_window/card_kit/card.hpp"
#include "src/ui/main_window/card_kit/card_buttons.hpp"
#include "src/ui/main_window/card_kit/modal_card.hpp"
#include "shared-ui/src/components/text_input.hpp"
#include "shared-ui/src/icons.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace ui::main_window {

namespace {

namespace button = shared_ui::components::button;
namespace dropdown = shared_ui::components::dropdown;
namespace text_input = shared_ui::components::text_input;

vdom::Node div(const char* cls, std::vector<vdom::Node> children) {
  return vdom::el("div", {vdom::attr("class", cls)}, std::move(children));
}

// Changes only the bytes A to Z, so multi-byte UTF-8 text passes through intact. It turns the
// label "Source" into the "source" of the placeholder "New source name".
std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The capture card: the two rows, then the trace's name.
vdom::Node capture_card(const name_promptProps& props, const prompt::Capture& capture,
                        vdom::Signal<std::string> text) {
  // Edits a copy of the capture this render was given, so the position and its new_position flag
  // go back unchanged. The trace's name is not sent along: it stays in `text` and survives the new
  // prompt, since prompt_key gives every capture the same key.
  auto source_change = [props, capture](std::string v, bool is_new) {
    prompt::Capture next = capture;
    next.source = std::move(v);
    next.new_source = is_new;
    props.on_change(Prompt{std::move(next)});
  };
  auto position_change = [props, capture](std::string v, bool is_new) {
    prompt::Capture next = capture;
    next.position = std::move(v);
    next.new_position = is_new;
    props.on_change(Prompt{std::move(next)});
  };
  // The name field takes the focus only while both rows show their lists; a row that asks for a
  // new name focuses its own field instead. submit_prompt lets a capture through without a name.
  return div(
      "kv-card",
      {vdom::component(capture_row, capture_rowProps{"Source", capture.source, capture.new_source,
                                                     props.sources, "New source…", source_change}),
       vdom::component(capture_row, capture_rowProps{"Position", capture.position, capture.new_position,
                                                     props.positions, "New position…", position_change}),
       div("row", {div("label", {vdom::text("Name")}),
                   named_field("Name", vdom::component(text_input::text_input,
                                   text_input::text_inputProps::builder()
                                       .class_("fill")
                                       .value(text())
                                       .placeholder("The source's name if empty")
                                       .autofocus(!capture.new_source && !capture.new_position)
                                       .oninput([text](std::string t) { text.set(std::move(t)); })
                                       .onenter([props, text] { props.on_submit(text.peek()); })
                                       .onescape([props] { props.on_cancel(); })
                                       .build()))})});
}

}  // namespace

// Decides both that the card has no text field and, in submit_prompt, that an empty text may pass.
// A deletion kind left out of this list would show a field and have its empty submit dropped.
bool is_deletion(const Prompt& prompt) {
  return std::holds_alternative<prompt::DeletePosition>(prompt) ||
         std::holds_alternative<prompt::DeleteSource>(prompt) ||
         std::holds_alternative<prompt::DeleteTrace>(prompt) ||
         std::holds_alternative<prompt::DeleteProject>(prompt);
}

vdom::Node name_prompt(const name_promptProps& props) {
  // What was typed stays while the card is shown; a card shown again starts from `value`.
  auto text = vdom::use_signal<std::string>(props.value);
  // Points into props, so it is good only during this call; the handlers in capture_card hold
  // their own copies.
  const auto* capture = std::get_if<prompt::Capture>(&props.prompt);
  const bool wing = std::holds_alternative<prompt::SendToWing>(props.prompt);
  const bool deletion = is_deletion(props.prompt);
  std::vector<vdom::Node> card{div("alert-title label", {vdom::text(props.title)})};
  if (capture) card.push_back(capture_card(props, *capture, text));
  // A send needs two answers: the target goes back to the owner inside a new prompt, while the
  // address stays in the text field below. prompt_key has no item for this kind, so picking
  // another target keeps the key and the address typed so far.
  if (const auto* send = std::get_if<prompt::SendToWing>(&props.prompt)) {
    std::vector<dropdown::Choice> targets;
    for (auto& t : engine::wing::targets()) targets.emplace_back(t, t);
    card.push_back(named_field("Target", vdom::component(
        dropdown::dropdown,
        dropdown::dropdownProps::builder()
            .options(std::move(targets))
            .fill(true)
            .value(send->target)
            .onchange([props](dropdown::Choice c) { props.on_change(prompt::SendToWing{std::move(c.first)}); })
            .build())));
  }
  // The field is named by the card's title ("Rename trace", "Save project as").
  if (!deletion && !capture)
    card.push_back(named_field(props.title, vdom::component(text_input::text_input,
                                   text_input::text_inputProps::builder()
                                       .class_("fill")
                                       .value(text())
                                       .placeholder(wing ? "Wing IP" : "")
                                       .autofocus(true)
                                       .oninput([text](std::string t) { text.set(std::move(t)); })
                                       .onenter([props, text] { props.on_submit(text.peek()); })
                                       .onescape([props] { props.on_cancel(); })
                                       .build())));
  // Delete submits an empty text, which submit_prompt accepts for a deletion. OK reads the signal
  // when clicked, not when rendered, so it sends the latest text.
  vdom::Node confirm =
      deletion ? div("alert-button-danger", {labelled_button(ButtonType::Flat, "Delete", "", false,
                                                             Click([props](vdom::Event&) { props.on_submit(""); }))})
               : labelled_button(ButtonType::Flat, "OK", "", false,
                                 Click([props, text](vdom::Event&) { props.on_submit(text.peek()); }));
  card.push_back(div("horizontal space-between",
                     {labelled_button(ButtonType::Flat, "Cancel", "", false,
                                      Click([props](vdom::Event&) { props.on_cancel(); })),
                      std::move(confirm)}));
  // A press on the background cancels, and events bubble up from the card inside it. The card
  // therefore stops mousedown; without that, pressing a button or field in the card would cancel
  // the prompt.
  return vdom::el(
      "div",
      {vdom::attr("class", "alert-background"),
       vdom::on("mousedown", [props](vdom::Event&) { props.on_cancel(); })},
      {vdom::el("div",
                modal_card_props(capture ? "alert-card vertical kv-dialog" : "alert-card vertical", props.title,
                                 {vdom::on("mousedown", [](vdom::Event& e) { e.stop_propagation(); })}),
                std::move(card))});
}

// The value and the mode belong to the prompt, not to the row: a choice or a keystroke goes out
// through on_change(value, is_new), and the next render shows what came back.
vdom::Node capture_row(const capture_rowProps& props) {
  // The list's choice as the new-name field replaced it: "No new one" puts it back while it is
  // still one of the options.
  auto chosen_before = vdom::use_signal<std::string>(std::string());
  vdom::Node control;
  if (props.is_new) {
    control =
        div("controls",
            {named_field(props.label, vdom::component(text_input::text_input,
                             text_input::text_inputProps::builder()
                                 .class_("fill")
                                 .value(props.value)
                                 .placeholder(fmt::format("New {} name", lower_ascii(props.label)))
                                 .autofocus(true)
                                 .oninput([props](std::string t) { props.on_change(std::move(t), true); })
                                 .build())),
             vdom::component(button::default_button,
                             button::default_buttonProps::builder()
                                 .button_type(button::ButtonType::Flat)
                                 .icon(shared_ui::icons::CANCEL)
                                 .hint("No new one: pick from the list")
                                 .onclick(button::MouseCallback([props, chosen_before](vdom::Event&) {
                                   // With options A, B and C and B chosen before, this reports B
                                   // again. If B has meanwhile gone from the list, it reports A,
                                   // the first option; with no options at all it reports an empty
                                   // string.
                                   const std::string before = chosen_before.peek();
                                   if (std::ranges::find(props.options, before) != props.options.end())
                                     props.on_change(before, false);
                                   else
                                     props.on_change(
                                         props.options.empty() ? std::string() : props.options.front(), false);
                                 }))
                                 .build())});
  } else {
    // The last entry is no name but a switch: its value is NEW_NAME_CHOICE, whose leading control
    // character sets it apart from ordinary names, and its text is new_label.
    std::vector<dropdown::Choice> options;
    for (const std::string& o : props.options) options.emplace_back(o, o);
    options.emplace_back(std::string(NEW_NAME_CHOICE), props.new_label);
    control = vdom::component(dropdown::dropdown, dropdown::dropdownProps::builder()
                                                      .options(std::move(options))
                                                      .fill(true)
                                                      .value(props.value)
                                                      .onchange([props, chosen_before](dropdown::Choice c) {
                                                        if (c.first == NEW_NAME_CHOICE) {
                                                          // Kept for the cancel button of the text field,
                                                          // because the report that follows empties the row's
                                                          // value.
                                                          chosen_before.set(props.value);
                                                          props.on_change(std::string(), true);
                                                        } else {
                                                          props.on_change(std::move(c.first), false);
                                                        }
                                                      })
                                                      .build());
  }
  return div("row", {div("label", {vdom::text(props.label)}), named_field(props.label, std::move(control))});
}

}  // namespace ui::main_window
