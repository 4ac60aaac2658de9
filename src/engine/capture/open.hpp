#pragma once
// Opening a local audio interface for measurement input.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "audio/host.hpp"
#include "src/engine/capture/shared.hpp"

namespace engine::capture {

// What keeps an opened input running: dropping it stops the local stream, or ends the link
// session and gives its peer back.
struct Keep {
  audio::StreamPtr stream;
  std::shared_ptr<void> link;
};

struct Opened {
  std::shared_ptr<Shared> shared;
  Keep keep;
  std::uint32_t rate = 0;  // what the device actually runs at
};

// Channels are 0-based; no reference channel means no reference.
std::expected<Opened, std::string> open(std::string_view host, std::string_view device,
                                        std::uint64_t mic_channel, std::optional<std::uint64_t> ref_channel,
                                        std::uint32_t wanted_rate);

}  // namespace engine::capture
