/*
 * Opens and starts an input stream: finds the device, fixes its configuration, checks the
 * channels, then builds the shared record and both callbacks before the stream, so data has a
 * place to go from the first buffer. A failing step returns its text at once. The record is held
 * by both callbacks and handed to the caller.
 */
#include "src/engine/capture/open.hpp"

#include <fmt/format.h>

#include "src/engine/capture/callback.hpp"
#include "src/engine/capture/device.hpp"
#include "src/logging/logging.hpp"

namespace engine::capture {
namespace {

const logging::Module log{"engine::capture"};

}  // namespace

std::expected<Opened, std::string> open(std::string_view host, std::string_view device,
                                        std::uint64_t mic_channel, std::optional<std::uint64_t> ref_channel,
                                        std::uint32_t wanted_rate) {
  auto dev = find_device(host, device, true);
  if (!dev) return std::unexpected(dev.error());
  auto config = best_config(**dev, true, wanted_rate);
  if (!config) return std::unexpected(config.error());
  const auto channels = config->channels;
  const auto rate = config->rate;
  // Channels count from 0 here and from 1 in the message. The data callback reads at these indexes
  // unchecked, so a bad one must stop here.
  if (mic_channel >= channels || (ref_channel && *ref_channel >= channels))
    return std::unexpected(fmt::format("device has {} channels, mic {} / reference {} not available",
                                       channels, mic_channel + 1, ref_channel ? *ref_channel + 1 : 1));

  // The data callback grows the lists in real time, so this room must cover the backlog cap plus
  // one buffer, or growing would allocate.
  const std::size_t room = std::size_t(rate) * reserved_seconds;
  auto shared = std::make_shared<Shared>(room, ref_channel ? room : 0);
  InputState state{shared, channels, std::size_t(mic_channel),
                   ref_channel ? std::optional<std::size_t>(*ref_channel) : std::nullopt,
                   std::size_t(rate) * backlog_seconds};
  auto data = input_callback(config->format, std::move(state));
  // The DSD formats have no callback and end here.
  if (!data)
    return std::unexpected(
        fmt::format("unsupported input sample format {}", audio::format_name(config->format)));

  auto stream = (*dev)->build_input(*config, std::move(*data), input_error_callback(shared));
  if (!stream) return std::unexpected(stream.error().text());
  if (auto started = (*stream)->start(); !started) return std::unexpected(started.error().text());

  log.info("input started",
           {{"rate", rate},
            {"channels", channels},
            {"fmt", audio::format_name(config->format)},
            {"mic_ch", mic_channel},
            {"ref_ch", ref_channel ? fmt::format("Some({})", *ref_channel) : std::string("None")}});
  // The caller gets the configured rate, not `wanted_rate`, to turn samples into time.
  return Opened{std::move(shared), Keep{.stream = std::move(*stream), .link = nullptr}, rate};
}

}  // namespace engine::capture
