/*
 * Merges a connection's inputs into one ordered stream for its writer. Changes pass a filter by
 * connection id and get their acknowledgement when taken; the reader's end, replies and frames
 * lines follow. Whatever arrives raises or triggers one shared wake, after which the writer takes
 * again.
 */
#include "src/engine/server/mailbox.hpp"

#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace engine::server {

std::optional<std::uint32_t> ack_for(const owner::Change& change, std::uint64_t id) {
  const auto& target = change.target;
  if (!target) return 0;
  if (target->connection == id) return target->line;
  // Another connection's notice, or a change for its target alone, is not for this one; other
  // changes arrive with 0.
  if (change.target_alone || std::holds_alternative<proto::delta::Notice>(*change.delta)) return std::nullopt;
  return 0;
}

std::shared_ptr<const std::expected<std::string, std::string>> delta_line(const owner::Change& change,
                                                                          std::uint32_t ack) {
  // A line that could not be written is passed on as its error, whatever the acknowledgement.
  if (ack == 0 || !*change.line) return change.line;
  // The shared line reads "Delta(ack:0,…": only the number differs.
  constexpr std::string_view head = "Delta(ack:";
  const std::string& shared = **change.line;
  std::string text;
  const auto number = fmt::format_int(ack);
  text.reserve(shared.size() + number.size());
  // With ack 42, "Delta(ack:0,…" becomes "Delta(ack:42,…": the head, the digits, then the shared
  // text from index 11, past its 0.
  text.append(head).append(number.data(), number.size()).append(shared, head.size() + 1);
  return std::make_shared<const std::expected<std::string, std::string>>(std::move(text));
}

Mailbox::Mailbox(const boost::asio::any_io_executor& executor, std::uint64_t id, FrameLines::Receiver frames)
    : wake_(executor), id_(id), frames_(std::move(frames)) {
  (void)frames_.try_recv();
}

void Mailbox::follow_changes(owner::Changes::Receiver changes) {
  // The changes for other connections alone neither wake this writer nor count against it.
  changes.take_only([id = id_](const owner::Change& change) { return ack_for(change, id).has_value(); });
  changes_.emplace(std::move(changes));
}

void Mailbox::reader_ended(std::expected<void, std::string> result) {
  reader_end_ = std::move(result);
  wake_.raise();
}

void Mailbox::reply(proto::ToUi message) {
  replies_.push_back(std::move(message));
  wake_.raise();
}

void Mailbox::cancel() {
  cancelled_ = true;
  wake_.raise();
}

std::optional<Mail> Mailbox::take() {
  if (cancelled_) return mail::Cancelled{};
  if (changes_) {
    if (auto got = changes_->try_recv()) {
      if (auto* lag = std::get_if<channel::Lagged>(&*got)) {
        // The writer subscribes again; nothing more is read from this receiver.
        const auto lost = *lag;
        changes_.reset();
        return lost;
      }
      const auto& change = std::get<owner::Change>(*got);
      // The filter set in follow_changes uses the same id, so ack_for has a value here.
      return mail::DeltaLine{delta_line(change, *ack_for(change, id_))};
    }
    // Tested only after try_recv found nothing, so queued changes go out before the end is
    // reported.
    if (changes_->closed()) return mail::Closed{};
  }
  // The result stays set: once it is reached, replies and frames lines behind it are no longer
  // handed out.
  if (reader_end_) return mail::ReaderEnded{*reader_end_};
  if (!replies_.empty()) {
    Mail m(std::move(replies_.front()));
    replies_.pop_front();
    return m;
  }
  if (auto line = frames_.try_recv(); line && *line) return mail::FramesLine{std::move(*line)};
  return std::nullopt;
}

boost::asio::awaitable<void> Mailbox::wait() {
  if (changes_) wake_.arm(*changes_);
  // Once the engine is gone the frames lines stay ready; the broadcast's end ends the writer.
  if (!frames_.closed()) wake_.arm(frames_);
  co_await wake_.wait();
}

}  // namespace engine::server
