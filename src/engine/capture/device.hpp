#pragma once
// Finding a local device by its identifier text, choosing its stream configuration,
// and its entry in the engine's device lists.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/host.hpp"
#include "src/engine/wire/audio_device.hpp"

namespace engine::capture {

// "<host name>:<uid>"; empty when the device has no identifier.
std::string identifier(const audio::Host& host, const audio::Device& device);

// The device of the process's host with that identifier that supports the direction.
std::expected<audio::DevicePtr, std::string> find_device(std::string_view host, std::string_view id,
                                                         bool input);

std::expected<std::vector<audio::ConfigRange>, std::string> supported_configs(const audio::Device& device,
                                                                              bool input);

// The best supported range for the wanted rate, fixed at the rate to run it at.
std::expected<audio::StreamConfig, std::string> best_config(const audio::Device& device, bool input,
                                                            std::uint32_t wanted);

// The device's entry in the engine's input or output list; none when its identifier
// cannot be read.
std::optional<wire::AudioDevice> list_devices(const audio::Host& host, const audio::Device& device,
                                              bool input);

}  // namespace engine::capture
