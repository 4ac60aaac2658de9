#pragma once
// A worker thread that runs one job at a time; a job posted while another waits replaces it,
// so only the newest waiting request is done (older ones would be stale anyway). Not the
// channel library's latest value: the job is moved out when taken, so what it holds is let go
// as soon as it has run rather than kept as the channel's newest value.
#include <condition_variable>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace engine::owner {

class Worker {
 public:
  // `what` names the worker in the log line of a job that fails.
  explicit Worker(std::string what) : what_(std::move(what)) {}
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Starts the thread on first use; the error text when it cannot be started.
  std::expected<void, std::string> post(std::function<void()> job);

 private:
  void run(std::stop_token stop);

  std::string what_;
  std::mutex lock_;
  std::condition_variable_any ready_;
  std::optional<std::function<void()>> waiting_;
  std::jthread thread_;  // last: stopped and joined before the rest goes
};

}  // namespace engine::owner
