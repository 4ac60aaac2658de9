#pragma once
// Opening a Brisel link device as a run's input: claim a session, check the channels and
// start the follower thread that fills the run's capture record and plays its test signal.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "src/engine/capture/open.hpp"
#include "src/engine/capture/shared.hpp"
#include "src/engine/generator/params.hpp"

namespace engine::link {

struct Opened {
  std::shared_ptr<engine::capture::Shared> shared;
  engine::capture::Keep keep;  // holds the follower thread; dropping it ends the session
  std::uint32_t rate = 0;
  std::shared_ptr<std::atomic<std::uint64_t>> outs;  // the link channels the signal plays on
  std::uint8_t takes = 0;                            // channels the device takes
};

struct OpenError {
  std::string text;
  bool lost = false;  // the engine may try again after its grace time
};

// Bit c for every listed channel c the device takes (below min(takes, 64)).
std::uint64_t output_mask(const std::vector<std::uint64_t>& channels, std::uint8_t takes);

// Channels are 0-based. A stop requested while the claim waits ends it with an error.
std::expected<Opened, OpenError> open(std::string_view device, std::uint64_t mic_channel, bool reference_used,
                                      std::uint64_t ref_channel,
                                      const std::vector<std::uint64_t>& out_channels,
                                      std::shared_ptr<engine::generator::SharedParams> params,
                                      const std::stop_token& stop);

}  // namespace engine::link
