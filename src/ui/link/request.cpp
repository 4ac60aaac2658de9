/*
 * Keeps one process-wide sender for window requests behind a mutex, so that sending, filling and
 * emptying from different threads cannot overlap; a request made while the slot is empty is
 * dropped.
 */
#include "src/ui/link/request.hpp"

#include <mutex>

namespace ui::link {

namespace {

struct Slot {
  std::mutex mutex;
  std::optional<RequestSender> sender;
};

Slot& slot() {
  static Slot s;
  return s;
}

}  // namespace

void request(Req req) {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  if (s.sender) s.sender->send(std::move(req));
}

bool fill_request_slot(RequestSender sender) {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  if (s.sender) return false;
  s.sender.emplace(std::move(sender));
  return true;
}

void empty_request_slot() {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  s.sender.reset();
}

}  // namespace ui::link
