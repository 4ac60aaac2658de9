#include "src/engine/server/mailbox.hpp"

#include <chrono>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "src/proto/line.hpp"

namespace engine::server {

namespace {

using namespace std::chrono_literals;

// How often a following thread looks whether it is to stop.
constexpr auto STOP_CHECK = 50ms;
// Broadcast entries handed over ahead of the writer; the rest wait in the broadcast, which
// reports a writer that falls too far behind.
constexpr std::size_t CHANGES_AHEAD = 16;

}  // namespace

std::optional<proto::ToUi> delta_for(const owner::Change& change, std::uint64_t id) {
  const auto& [target, delta] = change;
  if (!target) return proto::to_ui::Delta{0, *delta};
  if (target->connection == id) return proto::to_ui::Delta{target->line, *delta};
  if (std::holds_alternative<proto::delta::Notice>(*delta)) return std::nullopt;
  return proto::to_ui::Delta{0, *delta};
}

Mailbox::~Mailbox() { changes_thread_ = {}; }

void Mailbox::notify() {
  // The writer runs on the server's thread, and so does this wake-up: it cannot fall between
  // the writer's look at the mailbox and its wait.
  boost::asio::post(io_, [self = weak_from_this()] {
    if (auto m = self.lock()) m->wake_.cancel();
  });
}

bool Mailbox::put_change(const std::stop_token& stop, std::variant<mail::DeltaLine, owner::Lagged> entry) {
  {
    std::unique_lock lock(lock_);
    if (!room_.wait(lock, stop, [&] { return changes_.size() < CHANGES_AHEAD; })) return false;
    changes_.push_back(std::move(entry));
  }
  notify();
  return true;
}

void Mailbox::follow(owner::Changes::Receiver changes, std::stop_token stop) {
  while (!stop.stop_requested()) {
    auto got = changes.recv_until(std::chrono::steady_clock::now() + STOP_CHECK);
    if (!got) {
      if (!changes.closed()) continue;
      {
        std::lock_guard lock(lock_);
        changes_closed_ = true;
      }
      notify();
      return;
    }
    const bool lagged = std::holds_alternative<owner::Lagged>(*got);
    std::variant<mail::DeltaLine, owner::Lagged> entry;
    if (lagged) {
      entry = std::get<owner::Lagged>(*got);
    } else {
      auto message = delta_for(std::get<owner::Change>(*got), id_);
      if (!message) continue;
      entry = mail::DeltaLine{proto::line(*message)};
    }
    if (!put_change(stop, std::move(entry)) || lagged) return;
  }
}

void Mailbox::follow_changes(owner::Changes::Receiver changes) {
  changes_thread_ = {};  // joins the thread that followed the receiver before
  {
    std::lock_guard lock(lock_);
    changes_.clear();
    changes_closed_ = false;
  }
  changes_thread_ = std::jthread([this, rx = std::move(changes)](std::stop_token stop) mutable {
    follow(std::move(rx), std::move(stop));
  });
}

void Mailbox::frames(std::shared_ptr<const std::string> line) {
  frames_ = std::move(line);
  wake_.cancel();
}

void Mailbox::reader_ended(std::expected<void, std::string> result) {
  reader_end_ = std::move(result);
  wake_.cancel();
}

void Mailbox::reply(proto::ToUi message) {
  replies_.push_back(std::move(message));
  wake_.cancel();
}

void Mailbox::cancel() {
  cancelled_ = true;
  wake_.cancel();
}

std::optional<Mail> Mailbox::take() {
  if (cancelled_) return mail::Cancelled{};
  {
    std::lock_guard lock(lock_);
    if (!changes_.empty()) {
      auto entry = std::move(changes_.front());
      changes_.pop_front();
      room_.notify_all();
      if (auto* line = std::get_if<mail::DeltaLine>(&entry)) return Mail(std::move(*line));
      return Mail(std::get<owner::Lagged>(entry));
    }
    if (changes_closed_) return mail::Closed{};
  }
  if (reader_end_) return mail::ReaderEnded{*reader_end_};
  if (!replies_.empty()) {
    Mail m(std::move(replies_.front()));
    replies_.pop_front();
    return m;
  }
  if (frames_) return mail::FramesLine{std::exchange(frames_, nullptr)};
  return std::nullopt;
}

boost::asio::awaitable<void> Mailbox::wait() {
  wake_.expires_at(boost::asio::steady_timer::time_point::max());
  boost::system::error_code ignored;
  co_await wake_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
}

}  // namespace engine::server
