#pragma once
// The engine's side of a link session: incoming audio goes into the run's capture record,
// and the test-signal generator renders what goes back, keeping its own copy as the
// reference. Runs on the real-time follower thread: everything is allocated up front.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "brasklink/follower.hpp"
#include "src/engine/capture/shared.hpp"
#include "src/engine/generator/generator.hpp"
#include "src/engine/generator/params.hpp"

namespace engine::link {

// What the hooks share with the run that owns them.
struct LinkShared {
  std::shared_ptr<engine::generator::SharedParams> params;
  std::shared_ptr<std::atomic<std::uint64_t>> outs;  // bit c: the signal plays on channel c
  std::shared_ptr<engine::capture::Shared> capture;
  std::shared_ptr<std::atomic<bool>> stop;
};

struct LinkSetup {
  std::uint32_t mic_channel = 0;             // 0-based, of the incoming stream
  std::optional<std::uint32_t> ref_channel;  // a link channel, or the signal as sent
  std::uint8_t from = 0;                     // channels coming in
  std::uint8_t to_clock = 0;                 // channels going out
  std::uint32_t rate = 0;
  engine::generator::GenParams params;  // as read when the link was opened
  LinkShared shared;
};

class LinkHooks final : public brasklink::follower::Hooks {
 public:
  explicit LinkHooks(LinkSetup setup);

  bool stop_requested() const override;
  void captured(std::uint64_t position, std::span<const float> samples) override;
  void skipped(std::uint64_t frames) override;
  void lost(std::uint64_t frames) override;
  void render(std::uint64_t position, std::uint32_t frames, std::span<float> block) override;
  void promote(std::uint32_t block, bool realtime) override;

  const std::shared_ptr<engine::capture::Shared>& capture() const { return s_.shared.capture; }

 private:
  void add_gap(std::uint64_t frames);
  void drop_pending();

  LinkSetup s_;
  std::optional<std::uint64_t> expected_;
  std::uint64_t start_ = 0;
  std::vector<float> pending_mic_;  // one second each; the first `pending_` samples wait
  std::vector<float> pending_ref_;
  std::size_t pending_ = 0;
  std::vector<float> tap_;  // the signal as sent, by position
  std::uint64_t tap_mask_;
  bool tap_written_ = false;
  std::uint64_t tap_next_ = 0;
  engine::generator::Generator generator_;
  engine::generator::GenParams seen_;
  std::size_t backlog_;
  std::uint64_t half_second_;
  bool promoted_ = false;
};

// Hooks whose session ends at once: running a session with them only releases it.
class Leave final : public brasklink::follower::Hooks {
 public:
  bool stop_requested() const override { return true; }
  void captured(std::uint64_t, std::span<const float>) override {}
  void skipped(std::uint64_t) override {}
  void lost(std::uint64_t) override {}
  void render(std::uint64_t, std::uint32_t, std::span<float>) override {}
  void promote(std::uint32_t, bool) override {}
};

}  // namespace engine::link
