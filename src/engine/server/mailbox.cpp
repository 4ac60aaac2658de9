#include "src/engine/server/mailbox.hpp"

#include <utility>

#include "src/proto/line.hpp"

namespace engine::server {

std::optional<proto::ToUi> delta_for(const owner::Change& change, std::uint64_t id) {
  const auto& [target, delta] = change;
  if (!target) return proto::to_ui::Delta{0, *delta};
  if (target->connection == id) return proto::to_ui::Delta{target->line, *delta};
  if (std::holds_alternative<proto::delta::Notice>(*delta)) return std::nullopt;
  return proto::to_ui::Delta{0, *delta};
}

Mailbox::Mailbox(const boost::asio::any_io_executor& executor, std::uint64_t id, FrameLines::Receiver frames)
    : wake_(executor), id_(id), frames_(std::move(frames)) {
  (void)frames_.try_recv();
}

void Mailbox::follow_changes(owner::Changes::Receiver changes) { changes_.emplace(std::move(changes)); }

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
    while (auto got = changes_->try_recv()) {
      if (auto* lag = std::get_if<channel::Lagged>(&*got)) {
        // The writer subscribes again; nothing more is read from this receiver.
        const auto lost = *lag;
        changes_.reset();
        return lost;
      }
      if (auto message = delta_for(std::get<owner::Change>(*got), id_))
        return mail::DeltaLine{proto::line(*message)};
    }
    if (changes_->closed()) return mail::Closed{};
  }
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
