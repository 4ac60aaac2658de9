#pragma once
// Opening a local output for the generator.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audio/host.hpp"
#include "src/engine/generator/params.hpp"
#include "src/engine/generator/tap.hpp"

namespace engine::generator {

struct Output {
  audio::StreamPtr stream;  // dropping it stops the output
  std::shared_ptr<std::atomic<bool>> lost;
  std::shared_ptr<audio::StreamErrors> errors;  // logged by the analyzer (report_stream_errors)
  std::shared_ptr<std::atomic<std::uint64_t>> tap_dropped;
  std::uint32_t rate = 0;
};

// Plays on the 0-based `channels` of the device; with a tap, copies what it plays into it.
std::expected<Output, std::string> open(std::string_view host, std::string_view device,
                                        const std::vector<std::uint64_t>& channels, std::uint32_t wanted_rate,
                                        std::shared_ptr<SharedParams> params, std::shared_ptr<Tap> tap);

}  // namespace engine::generator
