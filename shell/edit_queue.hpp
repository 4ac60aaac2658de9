#pragma once
// A web view's end of the edit channel: hands each rendered batch to the server, remembers
// whether the page has acknowledged the last one, and gives the page its connection texts.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/applied.hpp"
#include "shell/edit_server.hpp"
#include "shell/location_changed.hpp"

namespace vexa_desktop::edits {

class EditQueue {
 public:
  // Takes the next webview id; `waker` runs, on any thread, when the last batch is finished
  // with or the server has moved.
  EditQueue(std::shared_ptr<EditShared> shared, std::function<void()> waker);
  ~EditQueue();
  EditQueue(const EditQueue&) = delete;
  EditQueue& operator=(const EditQueue&) = delete;

  std::uint32_t webview_id() const { return webview_id_; }

  // Never waits: a page that is not connected gets the batch when it connects. The batch
  // before, if still unacknowledged, is still delivered; only its wait is given up.
  void send_edits(std::vector<std::uint8_t> batch);

  // True when no batch waits for its acknowledgement (or it was cancelled).
  bool flushed() const;

  // True once after each move of the server; the page must then reconnect.
  bool take_location_change();

  // For a page that starts again (its web content died): a new webview id, under which the
  // new page connects; the old id's registration and the wait for its last batch are dropped.
  void start_over();

  std::string edits_path() const;
  std::string required_server_key() const;

 private:
  std::shared_ptr<EditShared> shared_;
  std::uint32_t webview_id_;
  std::function<void()> waker_;
  std::optional<AppliedReceiver> in_flight_;
  NotifyWait location_wait_;
  std::uint64_t waker_id_;
};

}  // namespace vexa_desktop::edits
