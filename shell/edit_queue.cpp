/*
 * Ties one webview id to the shared server state: batches go out through the registry, and the
 * receiver of the last one tells whether it is finished. The same waker serves that receiver and
 * the server's moves, and its registration for moves ends with this object.
 */
#include "shell/edit_queue.hpp"

#include <utility>

namespace vexa_desktop::edits {

EditQueue::EditQueue(std::shared_ptr<EditShared> shared, std::function<void()> waker)
    : shared_(std::move(shared)),
      webview_id_(shared_->webview_ids.fetch_add(1)),
      waker_(std::move(waker)),
      location_wait_(owned_notify_future(shared_->location_changed)),
      waker_id_(shared_->location_changed->add_waker(waker_)) {}

EditQueue::~EditQueue() { shared_->location_changed->remove_waker(waker_id_); }

void EditQueue::send_edits(std::vector<std::uint8_t> batch) {
  in_flight_ = queue_batch(shared_->connections, webview_id_, std::move(batch));
  in_flight_->on_finished(waker_);
}

void EditQueue::start_over() {
  std::uint32_t old = std::exchange(webview_id_, shared_->webview_ids.fetch_add(1));
  in_flight_.reset();
  std::lock_guard lock(shared_->connections.mutex);
  // Destroys whatever the old id still had: waiting batches are cancelled, or the connected page's
  // channel closes.
  shared_->connections.entries.erase(old);
}

bool EditQueue::flushed() const { return !in_flight_ || in_flight_->outcome() != Outcome::pending; }

bool EditQueue::take_location_change() {
  if (!location_wait_.completed()) return false;
  // A fresh wait replaces the completed one, so the next move is reported too.
  location_wait_ = owned_notify_future(shared_->location_changed);
  return true;
}

std::string EditQueue::edits_path() const {
  return vexa_desktop::edits::edits_path(shared_->location_copy(), webview_id_);
}

std::string EditQueue::required_server_key() const {
  return encode_key_string(shared_->location_copy().server_key);
}

}  // namespace vexa_desktop::edits
