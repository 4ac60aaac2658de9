/*
 * Turns a dialog variant into its wording and then into the card drawn over the window.
 * dialog_face visits the variant with FaceOf, which fills a DialogFace, and message_dialog draws
 * that face and ties its buttons to the three callbacks. Apart from the wording, the variant
 * matters to the drawing only for Busy, which gets no button row. The body is set as HTML, the
 * title and the description as plain text.
 */
#include "src/ui/main_window/dialogs/message_dialog.hpp"

#include <fmt/format.h>

#include "api/client/update/notes_html.hpp"
#include "src/ui/main_window/card_kit/card_buttons.hpp"
#include "src/ui/main_window/card_kit/modal_card.hpp"
#include "vdom/html.hpp"

namespace ui::main_window {

namespace {

using api::client::update::notes_html;

// One message dialog is open at a time, so its body's id is unique in the page; a screen reader
// reads the body as the dialog's description, its question with its title.
constexpr const char* DIALOG_BODY_ID = "kv-dialog-body";
// A dialog's plain-text description, not shown, where screen readers would read the body in part
// only: they leave its lists out.
constexpr const char* DIALOG_DESCRIPTION_ID = "kv-dialog-description";
// Used in both the shown body and the hidden description, so the two end with the same sentence.
constexpr const char* UPDATE_SAVED = "The update is downloaded, checked and saved to your Downloads folder.";

// One overload per kind of dialog: std::visit does not compile if a kind has none. The values
// follow DialogFace's order of title, body, cancel, alternate, primary, danger and description,
// where an empty pair of braces is an absent label and values left off the end keep their
// defaults.
struct FaceOf {
  // `html` becomes the body as it is, so it must already be HTML.
  DialogFace operator()(const dialog::Info& d) const { return {d.title, d.html, {}, {}, "OK"}; }
  DialogFace operator()(const dialog::Update& d) const {
    // Described by the notes as their maker wrote them, list items included.
    return {fmt::format("Update available: {}", d.info.version_display),
            fmt::format("{}<p>{}</p>", notes_html(d.info.notes), UPDATE_SAVED),
            "Later",
            {},
            "Update",
            false,
            fmt::format("{}\n{}", d.info.notes, UPDATE_SAVED)};
  }
  // No labels at all, in step with message_dialog, which leaves out the whole button row for Busy.
  DialogFace operator()(const dialog::Busy& d) const {
    return {d.title, fmt::format("<p>{}</p>", d.text), {}, {}, {}};
  }
  DialogFace operator()(const dialog::StartMeasurement&) const {
    return {"Start Measurement",
            "<p>Find on start is on: the measurement will search for the delay and replace the current one.</p>",
            "Cancel", {}, "Start"};
  }
  // notes_html makes the body from the plain question, so the text carries no markup of its own,
  // unlike the fixed texts.
  DialogFace operator()(const dialog::UnsavedChanges& d) const {
    return {"Unsaved Changes", notes_html(fmt::format("Save changes to {}?", d.project)), "Cancel", "Don't Save",
            "Save"};
  }
  // The labels must keep to the answers quit_question acts on: Alternate leaves the engine
  // running, and what is neither Alternate nor Cancel shuts it down. Swapping two labels would
  // make a button do the opposite of what it says.
  DialogFace operator()(const dialog::Quit& d) const {
    return {"Quit Korvane",
            d.running ? "<p>A measurement is running. Left running, the engine keeps the generator playing after "
                        "this window closes.</p>"
                      : "<p>The engine keeps the project and can go on measuring after this window closes.</p>",
            "Cancel", "Leave Running", "Shut Down Engine"};
  }
  DialogFace operator()(const dialog::RestartEngine&) const {
    return {"Restart Engine", "<p>This build's engine starts in its place. A running measurement stops.</p>",
            "Cancel", {}, "Restart"};
  }
  // The last value styles the primary button as dangerous, as for RemoveCalibration.
  DialogFace operator()(const dialog::StopEngine&) const {
    return {"Stop Engine",
            "<p>The measurement stops until the engine is started again (Engine › Start Engine, or Run).</p>",
            "Cancel", {}, "Stop", true};
  }
  DialogFace operator()(const dialog::StartAtLoginOff&) const {
    return {"Start at Login",
            "<p>Turning this off stops the engine now (macOS does this to an engine started at login), so the "
            "measurement stops. Korvane starts the engine again right away.</p>",
            "Cancel", {}, "Turn Off"};
  }
  DialogFace operator()(const dialog::RemoveCalibration& d) const {
    return {"Remove Calibration",
            notes_html(fmt::format("Remove {} from Korvane's calibrations? An input using it goes to None. The file "
                                   "it was added from stays where it is.",
                                   d.name)),
            "Cancel", {}, "Remove", true};
  }
  // The message carries engine text, so it is escaped before it joins the HTML.
  DialogFace operator()(const dialog::EngineAnotherBuild& d) const {
    // Here the primary label is the one that declines and the restart is the alternate, so Enter,
    // which stands for the primary action, does not pick the restart. There is no cancel label.
    return {"The Engine Is Another Build",
            fmt::format("<p>{} Restart it to run this build? A running measurement stops.</p>",
                        api::client::update::escape_html(d.message)),
            {}, "Restart Engine", "Not Now"};
  }
};

}  // namespace

DialogFace dialog_face(const Dialog& dialog) { return std::visit(FaceOf{}, dialog); }

vdom::Node message_dialog(const MessageDialogProps& props) {
  const DialogFace face = dialog_face(props.dialog);
  std::vector<vdom::Node> card{
      vdom::el("div", {vdom::attr("class", "alert-title label")}, {vdom::text(face.title)}),
      vdom::el("div", {vdom::attr("class", "alert-content label"), vdom::attr("id", DIALOG_BODY_ID),
                       vdom::inner_html(face.body)}),
  };
  // The card names this element as its description only under the same condition, so the id it
  // refers to exists in the page.
  if (face.description)
    card.push_back(vdom::el("div", {vdom::attr("id", DIALOG_DESCRIPTION_ID), vdom::attr("hidden", true)},
                            {vdom::text(*face.description)}));
  if (!std::holds_alternative<dialog::Busy>(props.dialog)) {
    std::vector<vdom::Node> right;
    // The handlers capture their own copy of the callback, because `props` is only a reference and
    // a click comes after this function has returned.
    if (face.alternate)
      right.push_back(labelled_button(ButtonType::Flat, *face.alternate, "", false,
                                      Click([action = props.on_alternate](vdom::Event&) { action(); })));
    // The wrapper carries the danger or submit style, and a placeholder fills it when there is no
    // primary label.
    right.push_back(vdom::el("div", {vdom::attr("class", face.danger ? "alert-button-danger" : "alert-button-submit")},
                             {face.primary ? labelled_button(ButtonType::Flat, *face.primary, "", false,
                                                             Click([action = props.on_primary](vdom::Event&) {
                                                               action();
                                                             }))
                                           : vdom::placeholder()}));
    // An empty element stands in for a missing cancel button: the row still has two children,
    // which keeps the other buttons at the right.
    card.push_back(vdom::el("div", {vdom::attr("class", "horizontal space-between")},
                            {face.cancel ? labelled_button(ButtonType::Flat, *face.cancel, "", false,
                                                           Click([action = props.on_cancel](vdom::Event&) { action(); }))
                                         : vdom::el("div"),
                             vdom::el("div", {vdom::attr("class", "horizontal")}, std::move(right))}));
  }
  // Without a description of its own, the dialog is described by the body's text.
  return vdom::el("div", {vdom::attr("class", "alert-background")},
                  {vdom::el("div",
                            modal_card_props("alert-card vertical", face.title, {},
                                             face.description ? DIALOG_DESCRIPTION_ID : DIALOG_BODY_ID),
                            std::move(card))});
}

}  // namespace ui::main_window
