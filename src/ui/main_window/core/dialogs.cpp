#include "src/ui/main_window/core/dialogs.hpp"

#include <chrono>

#include "api/client/update/notes_html.hpp"
#include "vdom/channel.hpp"
#include "vdom/executor.hpp"

namespace ui::main_window {

namespace {

constexpr std::chrono::milliseconds DIALOG_POLL{500};

// Takes the pending sender out of its cell; dropping it answers Cancel.
std::optional<AnswerSender> take_sender(const Cells& cells) {
  std::optional<AnswerSender> sender;
  cells.dialogs.dialog_answer.update([&](std::optional<AnswerSender>& slot) { sender = std::exchange(slot, std::nullopt); });
  return sender;
}

}  // namespace

void show_dialog(const Cells& cells, Dialog dialog) {
  take_sender(cells);
  cells.dialogs.dialog.set(std::move(dialog));
}

void answer_dialog(const Cells& cells, Answer answer) {
  cells.dialogs.dialog.set(std::nullopt);
  if (auto sender = take_sender(cells)) sender->send(answer);
}

vdom::Task<Answer> ask(Cells cells, Dialog dialog) {
  auto [sender, receiver] = vdom::oneshot<Answer>();
  show_dialog(cells, std::move(dialog));
  cells.dialogs.dialog_answer.update([&](std::optional<AnswerSender>& slot) { slot.emplace(std::move(sender)); });
  const std::optional<Answer> answer = co_await vdom::recv(receiver);
  co_return answer.value_or(Answer::Cancel);
}

void show_info(const Cells& cells, std::string_view title, std::string_view text) {
  show_dialog(cells, dialog::Info{std::string(title), api::client::update::notes_html(text)});
}

vdom::Task<void> wait_for_no_dialog(Cells cells) {
  while (cells.dialogs.dialog.peek()) co_await vdom::sleep(DIALOG_POLL);
}

void dialog_primary_action(const Cells& cells) {
  const std::optional<Dialog> open = cells.dialogs.dialog.peek();
  if (!open) return;
  if (std::holds_alternative<dialog::Busy>(*open)) return;
  if (std::holds_alternative<dialog::Info>(*open)) {
    cells.dialogs.dialog.set(std::nullopt);
  } else if (std::holds_alternative<dialog::StartMeasurement>(*open)) {
    cells.dialogs.dialog.set(std::nullopt);
    cells.shared.engine.send(proto::command::Start{});
  } else {
    answer_dialog(cells, Answer::Primary);
  }
}

}  // namespace ui::main_window
