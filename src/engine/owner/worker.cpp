/*
 * Runs posted jobs one after another on a thread started by the first post. The poster and the
 * thread share one waiting slot under the lock, and the job itself runs outside it.
 */
#include "src/engine/owner/worker.hpp"

#include <exception>
#include <system_error>

#include "src/logging/logging.hpp"

namespace engine::owner {

namespace {
const logging::Module log{"engine::owner"};
}

Worker::~Worker() {
  thread_.request_stop();
  ready_.notify_all();
}

std::expected<void, std::string> Worker::post(std::function<void()> job) {
  std::lock_guard lock(lock_);
  if (!thread_.joinable()) {
    try {
      thread_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
    } catch (const std::system_error& e) { return std::unexpected(std::string(e.what())); }
  }
  waiting_ = std::move(job);
  ready_.notify_all();
  return {};
}

void Worker::run(std::stop_token stop) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(lock_);
      // False comes back only when a stop is asked for and no job waits, so a job still waiting at
      // that moment is run before the thread ends.
      if (!ready_.wait(lock, stop, [&] { return waiting_.has_value(); })) return;
      job = std::move(*waiting_);
      waiting_.reset();
    }
    try {
      job();
    } catch (...) {
      log.error(fmt::format("{} failed: {}", what_, logging::exception_text(std::current_exception())));
    }
  }
}

}  // namespace engine::owner
