/*
 * Maps identifier text to an audio device, and a device to the configuration it is run with.
 * Opening and listing both go through `supported_configs` and `pick_config`, so the channel count
 * listed for a rate is the one `best_config` picks for that wanted rate from the same ranges.
 * Errors from the audio layer are passed on as their text.
 */
#include "src/engine/capture/device.hpp"

#include "audio-watcher/config.hpp"

namespace engine::capture {
namespace {

audio::Direction direction(bool input) { return input ? audio::Direction::Input : audio::Direction::Output; }

}  // namespace

std::string identifier(const audio::Host& host, const audio::Device& device) {
  auto uid = device.uid();
  return uid ? std::string(host.name()) + ":" + *uid : std::string();
}

std::expected<audio::DevicePtr, std::string> find_device(std::string_view host_name, std::string_view id,
                                                         bool input) {
  // An identifier that belongs to another host fails here, before any devices are enumerated.
  auto host = audio::host();
  if (host_name != host->name())
    return std::unexpected("audio host " + std::string(host_name) + " not available");
  auto devices = host->devices();
  if (!devices) return std::unexpected(devices.error().text());
  for (auto& d : *devices)
    if (d->supports(direction(input)) && identifier(*host, *d) == id) return d;
  return std::unexpected("audio device not found");
}

std::expected<std::vector<audio::ConfigRange>, std::string> supported_configs(const audio::Device& device,
                                                                              bool input) {
  auto c = device.supported_configs(direction(input));
  if (!c) return std::unexpected(c.error().text());
  return *c;
}

std::expected<audio::StreamConfig, std::string> best_config(const audio::Device& device, bool input,
                                                            std::uint32_t wanted) {
  auto configs = supported_configs(device, input);
  if (!configs) return std::unexpected(configs.error());
  auto picked = audio_watcher::config::pick_config(*configs, wanted);
  if (!picked) return std::unexpected("device has no stream configs");
  // The rate comes from the pick rather than from `wanted`, so callers must read it back from the
  // result.
  return audio::StreamConfig{picked->range.channels, picked->rate, picked->range.format, 0};
}

std::optional<wire::AudioDevice> list_devices(const audio::Host& host, const audio::Device& device,
                                              bool input) {
  wire::AudioDevice e;
  e.id = identifier(host, device);
  // A device without a uid has no text to be looked up by, so it is not listed.
  if (e.id.empty()) return std::nullopt;
  auto desc = device.description();
  e.name = desc ? desc->name : e.id;
  if (auto c = device.default_config(direction(input))) e.channels = c->channels;
  // A failed query counts as an empty list here, and the device still gets its entry.
  auto configs = supported_configs(device, input).value_or(std::vector<audio::ConfigRange>{});
  // Rates for which nothing is picked are left out of `by_rate`.
  for (std::uint32_t rate : {44100u, 48000u, 88200u, 96000u, 176400u, 192000u})
    if (auto picked = audio_watcher::config::pick_config(configs, rate))
      e.by_rate.emplace_back(rate, picked->range.channels);
  return e;
}

}  // namespace engine::capture
