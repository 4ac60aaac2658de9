#pragma once
// A scripted engine endpoint for window-side tests: it listens on 127.0.0.1 (port 0 unless
// given), greets every connection with a script of raw bytes (normally a Hello and a State
// line), records every line it receives, answers Shutdown by no longer listening, Stopping
// and a close, and lets the test send raw bytes to, or close, the newest connection.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/proto/delta.hpp"
#include "src/proto/state.hpp"

namespace test_support {

class FakeEngine {
 public:
  explicit FakeEngine(std::string greeting, std::uint16_t port = 0);
  ~FakeEngine();
  FakeEngine(const FakeEngine&) = delete;
  FakeEngine& operator=(const FakeEngine&) = delete;

  std::uint16_t port() const;
  // For connections accepted from now on.
  void set_greeting(std::string greeting);
  // Closes each new connection right after its greeting.
  void set_drop_after_greeting(bool drop);
  // Records Shutdown and goes on as if it had not come: an engine that never closes.
  void set_ignore_shutdown(bool ignore);
  // For connections accepted from now on: the greeting's first `at_once` bytes at once, then
  // one byte per `every` (zero: the whole greeting at once).
  void set_trickle(std::size_t at_once, std::chrono::milliseconds every);

  std::size_t connections() const;
  // The lines the newest connection received, without their line feeds.
  std::vector<std::string> received() const;
  // Raw bytes to the newest connection.
  void send(std::string bytes);
  // Closes the newest connection.
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

inline constexpr std::uint32_t FAKE_PID = 4242;

std::string hello_line(std::uint32_t version, std::uint64_t exe_mtime, std::uint32_t pid = FAKE_PID);
std::string state_line(const proto::State& state);
std::string delta_line(std::uint32_t ack, proto::Delta delta);
// This build's Hello followed by `state`.
std::string greeting(const proto::State& state = {});

}  // namespace test_support
