/*
 * Sets up playback on one output device: chooses a configuration, checks the channels, fills a
 * RenderState, moves it into the render callback and starts the stream. Any step that fails
 * returns its error text instead of an Output. The returned Output shares the `lost` flag, the
 * error record and the drop count with the callbacks, so the caller can watch a running stream.
 */
#include "src/engine/generator/open.hpp"

#include <fmt/format.h>

#include "src/engine/capture/device.hpp"
#include "src/engine/capture/shared.hpp"
#include "src/engine/generator/render.hpp"
#include "src/logging/logging.hpp"

namespace engine::generator {
namespace {

const logging::Module log{"engine::generator"};

std::string list_text(const std::vector<std::uint64_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
  return s + "]";
}

}  // namespace

std::expected<Output, std::string> open(std::string_view host, std::string_view device,
                                        const std::vector<std::uint64_t>& channels, std::uint32_t wanted_rate,
                                        std::shared_ptr<SharedParams> params, std::shared_ptr<Tap> tap) {
  auto dev = capture::find_device(host, device, false);
  if (!dev) return std::unexpected(dev.error());
  auto config = capture::best_config(**dev, false, wanted_rate);
  if (!config) return std::unexpected(config.error());
  const std::size_t count = config->channels;
  const auto rate = config->rate;
  // Checked before the mask is indexed with these values. Channels are 0-based but the message
  // counts from 1: channel 2 on a stereo output reads as "channel 3".
  for (auto c : channels)
    if (c >= count)
      return std::unexpected(fmt::format("output has {} channels, channel {} not available", count, c + 1));

  RenderState state;
  state.channel_mask.assign(count, 0);
  for (auto c : channels) state.channel_mask[c] = 1;
  GenParams current;
  {
    // Waiting is fine here, as the stream does not exist yet; the render callback only tries this
    // lock.
    std::lock_guard lock(params->lock);
    current = params->params;
  }
  state.generator = Generator::start(float(rate), current);
  state.params = std::move(params);
  state.tap_dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
  state.channels = count;
  state.tap_cap = std::size_t(rate) * capture::backlog_seconds;
  if (tap) {
    std::lock_guard lock(tap->lock);
    tap->samples.reserve(std::size_t(rate) * capture::reserved_seconds);
    // The callback fills `pending` only up to its capacity, so this reserve sets the limit;
    // without a tap it stays 0 and nothing is queued. Moving the state keeps the capacity, which a
    // copy need not.
    state.pending.reserve(rate);  // one second
  }
  state.tap = std::move(tap);
  auto lost = std::make_shared<std::atomic<bool>>(false);
  auto errors = std::make_shared<audio::StreamErrors>();
  // Kept for the Output, since `state` is moved away just below.
  auto tap_dropped = state.tap_dropped;

  auto data = render_callback(config->format, std::move(state));
  if (!data)
    return std::unexpected(
        fmt::format("unsupported output sample format {}", audio::format_name(config->format)));
  auto stream = (*dev)->build_output(*config, std::move(*data), output_error_callback(lost, errors));
  if (!stream) return std::unexpected(stream.error().text());
  if (auto started = (*stream)->start(); !started) return std::unexpected(started.error().text());

  log.info("output started", {{"rate", rate},
                              {"channels", count},
                              {"fmt", audio::format_name(config->format)},
                              {"outs", list_text(channels)}});
  return Output{std::move(*stream), std::move(lost), std::move(errors), std::move(tap_dropped), rate};
}

}  // namespace engine::generator
