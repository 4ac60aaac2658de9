#pragma once
// A real engine process for a test: this build's executable on the virtual audio host with a
// fresh configuration folder, inside a network namespace of the test's own so that its fixed
// port is the test's alone, and a line client for it.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/engine/client/blocking_socket.hpp"
#include "src/engine/client/endpoint.hpp"
#include "src/engine/supervisor/child.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/owned_child.hpp"
#include "tests/support/private_network.hpp"
#include "tests/support/temp_folder.hpp"

namespace test_engine {

using namespace std::chrono_literals;

// A client of the engine endpoint reading whole lines with a time limit.
class Client {
 public:
  // Connects, retrying while the engine is still starting.
  static std::optional<Client> connect(std::chrono::milliseconds limit = 20s) {
    std::optional<Client> client;
    test_support::eventually(
        [&] {
          auto c = engine::client::connect_loopback(engine::client::PORT, 1s);
          if (c) client.emplace(std::move(*c));
          return client.has_value();
        },
        limit);
    return client;
  }

  explicit Client(engine::client::Connection c) : connection_(std::move(c)) {}

  bool write(const std::string& text) {
    return connection_.write_all(text, std::chrono::steady_clock::now() + std::chrono::seconds(10));
  }

  // The next line without its line feed; none at the end of the stream or after `limit`.
  std::optional<std::string> line(std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (const auto feed = pending_.find('\n'); feed != std::string::npos) {
        std::string line = pending_.substr(0, feed);
        pending_.erase(0, feed + 1);
        return line;
      }
      std::string chunk;
      const long n = connection_.receive_until(deadline, &chunk);
      if (n <= 0) return std::nullopt;
      pending_ += chunk;
    }
  }

  // The next line that is not live frames.
  std::optional<std::string> change(std::chrono::milliseconds limit = 20s) {
    for (;;) {
      auto l = line(limit);
      if (!l || !l->starts_with("Frames(")) return l;
    }
  }

 private:
  engine::client::Connection connection_;
  std::string pending_;
};

// `korvane` with `args`, its configuration in `config`; killed when the test lets go of it.
inline test_support::OwnedChild start(const std::filesystem::path& config, std::vector<std::string> args) {
  ::setenv("KORVANE_AUDIO_HOST", "virtual", 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::setenv("HOME", config.c_str(), 1);
  auto child = engine::supervisor::spawn(KORVANE, args, engine::supervisor::Stdio::output_piped);
  EXPECT_TRUE(child) << child.error();
  // The run lines are not this test's business; the engine ignores a closed pipe.
  child->close_pipe();
  return test_support::OwnedChild(std::move(*child));
}

// The child's end within `limit`, none while it still runs.
inline std::optional<engine::supervisor::Ended> ended(engine::supervisor::Child& child,
                                                      std::chrono::milliseconds limit = 20s) {
  std::optional<engine::supervisor::Ended> end;
  test_support::eventually(
      [&] {
        auto polled = child.poll();
        if (polled && *polled) end = **polled;
        return end.has_value();
      },
      limit);
  return end;
}

}  // namespace test_engine
