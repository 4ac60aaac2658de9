/*
 * Shows, answers and awaits the window's single dialog through two cells: the dialog itself and
 * the sender of whoever asked. ask stores a sender and suspends; answer_dialog closes the dialog
 * and sends through it. Showing another dialog drops a pending sender first, so the earlier asker
 * resumes with Cancel instead of waiting on a question no longer on screen.
 */
#include "src/ui/main_window/core/dialogs.hpp"

#include "api/client/update/notes_html.hpp"
#include "vdom/channel.hpp"
#include "vdom/until.hpp"

namespace ui::main_window {

namespace {

// Takes the pending sender out of its cell; dropping it answers Cancel.
std::optional<AnswerSender> take_sender(const DialogCells& dialog_cells) {
  std::optional<AnswerSender> sender;
  // The exchange empties the slot as it reads it, so a sender is used at most once and a second
  // answer finds none.
  dialog_cells.dialog_answer.update(
      [&](std::optional<AnswerSender>& slot) { sender = std::exchange(slot, std::nullopt); });
  return sender;
}

}  // namespace

void show_dialog(const DialogCells& dialog_cells, Dialog dialog) {
  take_sender(dialog_cells);
  dialog_cells.dialog.set(std::move(dialog));
}

void answer_dialog(const DialogCells& dialog_cells, Answer answer) {
  dialog_cells.dialog.set(std::nullopt);
  if (auto sender = take_sender(dialog_cells)) sender->send(answer);
}

// Takes its arguments by value because the coroutine outlives the call: references could dangle
// once it suspends.
vdom::Task<Answer> ask(DialogCells dialog_cells, Dialog dialog) {
  auto [sender, receiver] = vdom::oneshot<Answer>();
  // Must come before the new sender is stored, since show_dialog empties that slot; the other way
  // round this question would cancel itself.
  show_dialog(dialog_cells, std::move(dialog));
  dialog_cells.dialog_answer.update(
      [&](std::optional<AnswerSender>& slot) { slot.emplace(std::move(sender)); });
  const std::optional<Answer> answer = co_await vdom::recv(receiver);
  // An empty result means the sender went away without an answer.
  co_return answer.value_or(Answer::Cancel);
}

void show_info(const DialogCells& dialog_cells, std::string_view title, std::string_view text) {
  show_dialog(dialog_cells, dialog::Info{std::string(title), api::client::update::notes_html(text)});
}

vdom::Task<void> wait_for_no_dialog(DialogCells dialog_cells) {
  // Named first: g++ 12 mishandles temporaries in co_await.
  auto closed = vdom::until([dialog = dialog_cells.dialog] { return !dialog.read(); });
  co_await std::move(closed);
}

// Busy ignores the action, Info just closes, and StartMeasurement closes and then sends Start to
// the engine. The remaining kinds, such as Quit, answer their asker with Primary, as would a kind
// newly added to the variant without a branch here.
void dialog_primary_action(const SharedCells& shared_cells, const DialogCells& dialog_cells) {
  const std::optional<Dialog> open = dialog_cells.dialog.peek();
  if (!open) return;
  if (std::holds_alternative<dialog::Busy>(*open)) return;
  if (std::holds_alternative<dialog::Info>(*open)) {
    dialog_cells.dialog.set(std::nullopt);
  } else if (std::holds_alternative<dialog::StartMeasurement>(*open)) {
    dialog_cells.dialog.set(std::nullopt);
    shared_cells.engine.send(proto::command::Start{});
  } else {
    answer_dialog(dialog_cells, Answer::Primary);
  }
}

}  // namespace ui::main_window
