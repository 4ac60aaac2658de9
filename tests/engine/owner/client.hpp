#pragma once
// A client of the in-process engine: subscribes like a connection does, keeps every change
// it receives with its target, and waits for the ones a test expects.
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "src/engine/owner/req.hpp"
#include "src/engine/owner/spawn.hpp"

namespace engine::owner::testing {

struct Seen {
  std::optional<Target> target;
  proto::Delta delta;
  bool target_alone = false;
};

class Client {
 public:
  explicit Client(const Requests::Sender& requests) {
    auto [reply, answer] = channel::oneshot<std::pair<proto::State, Changes::Receiver>>();
    requests.send(req::Subscribe{std::move(reply)});
    auto got = answer.recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    // A constructor cannot stop the test with an assertion; gtest reports the exception as a failure.
    if (!got) throw std::runtime_error("the engine did not answer Subscribe within 10 s");
    auto [s, r] = std::move(*got);
    state = std::move(s);
    receiver_.emplace(std::move(r));
  }

  // The first change from now on (or among those kept and not yet taken) that `match` accepts;
  // none after `limit`.
  template <class D>
  std::optional<std::pair<std::optional<Target>, D>> wait(
      std::function<bool(const D&)> match = {}, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      for (std::size_t i = taken_; i < seen.size(); ++i) {
        if (auto* d = std::get_if<D>(&seen[i].delta); d && (!match || match(*d))) {
          taken_ = i + 1;
          return std::pair{seen[i].target, *d};
        }
      }
      taken_ = seen.size();
      auto next = receiver_->recv_until(until);
      if (!next) return std::nullopt;
      if (auto* c = std::get_if<Change>(&*next)) seen.push_back({c->target, *c->delta, c->target_alone});
    }
  }

  // Everything that arrives within `limit`, kept.
  std::vector<Seen> drain(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (auto next = receiver_->recv_until(until))
      if (auto* c = std::get_if<Change>(&*next)) seen.push_back({c->target, *c->delta, c->target_alone});
    std::vector<Seen> out(seen.begin() + taken_, seen.end());
    taken_ = seen.size();
    return out;
  }

  bool closed() { return receiver_->closed(); }

  proto::State state;
  std::vector<Seen> seen;

 private:
  std::size_t taken_ = 0;
  std::optional<Changes::Receiver> receiver_;
};

inline void send(const Requests::Sender& r, proto::Command c, std::optional<Target> t = Target{1, 1}) {
  r.send(req::Command{t, std::move(c)});
}

}  // namespace engine::owner::testing
