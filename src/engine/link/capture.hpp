#pragma once
// The running link capture: the "brasklink follower" thread with its session and hooks.
#include <atomic>
#include <expected>
#include <memory>
#include <string>
#include <thread>

#include "brasklink/follower.hpp"
#include "src/engine/capture/shared.hpp"
#include "src/engine/link/hooks.hpp"

namespace engine::link {

// The follower thread's end marks.
struct SessionEnd {
  std::shared_ptr<engine::capture::Shared> capture;
  std::shared_ptr<std::atomic<bool>> running;  // set while the follower thread runs
  bool clean = false;
};

// Owns the follower thread. Dropping it asks the session to stop, waits for the thread,
// and gives the peer back.
class Capture {
 public:
  // Starts the thread; the error is the system's text when it cannot be started.
  static std::expected<std::unique_ptr<Capture>, std::string> start(
      brasklink::follower::Session session, LinkHooks hooks, std::shared_ptr<std::atomic<bool>> stop,
      std::shared_ptr<std::atomic<bool>> in_use);
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  bool running() const { return end_.running->load(); }

 private:
  Capture() = default;

  SessionEnd end_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<std::atomic<bool>> in_use_;
  std::jthread thread_;
};

}  // namespace engine::link
