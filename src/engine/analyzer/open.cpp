/*
 * Opens the devices of a run in a fixed order, output before input, and gathers them in one
 * Devices value. A local output and the input are opened separately, while a link carries both in
 * a single opening, so its playing channels are only checked first and then passed along with the
 * input. Each error leaves through an unexpected value: a filled OpenFailure is to be shown, an
 * empty one means the run was given up.
 */
#include "src/engine/analyzer/open.hpp"

#include <fmt/format.h>

#include "src/engine/link/open.hpp"
#include "src/engine/wire/audio_device.hpp"
#include "src/logging/logging.hpp"

namespace engine::analyzer {
namespace {

const logging::Module log{"engine::analyzer"};

std::unexpected<std::optional<OpenFailure>> failed(std::string_view what, const std::string& error,
                                                   bool lost) {
  log.error(fmt::format("{} open failed: {}", what, error));
  return std::unexpected(std::optional(OpenFailure{fmt::format("Cannot open {}: {}", what, error), lost}));
}

}  // namespace

std::expected<Devices, std::optional<OpenFailure>> open_devices(const Params& p,
                                                                const std::stop_token& stop) {
  Devices d;
  d.gen = std::make_shared<generator::SharedParams>();
  d.gen->params = {p.sine_hz, p.sweep_secs, p.gen_db, p.signal};
  const bool on_link = p.host == wire::LINK_GROUP;
  // Only a local output needs the tap; on a link the internal reference is asked for by passing
  // !p.ref_internal to link::open.
  if (p.ref_internal && !on_link) d.tap = std::make_shared<generator::Tap>();

  if (!p.out_device.empty() && !on_link) {
    auto out = generator::open(p.host, p.out_device, p.out_channels, p.sample_rate, d.gen, d.tap);
    if (!out) return failed("output", out.error(), false);
    d.output = std::move(*out);
  }
  std::vector<std::uint64_t> link_outs;
  if (on_link && !p.out_device.empty()) {
    // One link::open call takes the microphone and the playing channels together, so both must
    // name the same device.
    if (p.out_device != p.device)
      return failed("output", "the generator and the microphone must be on one Brisel link", false);
    link_outs = p.out_channels;
  }
  // The link is not open yet, so generator() cannot see its channels; the requested list stands in
  // for them.
  if (p.ref_internal && !d.generator() && link_outs.empty())
    return failed("output", "pick an output device for the generator", false);

  if (on_link) {
    auto in = link::open(p.device, p.mic_channel, !p.ref_internal, p.ref_channel, link_outs, d.gen, stop);
    if (!in) {
      if (stop.stop_requested()) {
        log.info("Brask Link claim given up, the run stopped", {{"e", in.error().text}});
        return std::unexpected(std::nullopt);
      }
      return failed("input", in.error().text, in.error().lost);
    }
    d.input = std::move(in->shared);
    d.keep = std::move(in->keep);
    // The rate the opened input reports, not the requested p.sample_rate, is what the run
    // calculates with.
    d.rate = in->rate;
    d.link_outs = std::move(in->outs);
    d.link_takes = in->takes;
    return d;
  }

  const auto reference = p.ref_internal ? std::nullopt : std::optional(p.ref_channel);
  auto in = capture::open(p.host, p.device, p.mic_channel, reference, p.sample_rate);
  if (!in) {
    if (stop.stop_requested()) {
      log.info("Brask Link claim given up, the run stopped", {{"e", in.error()}});
      return std::unexpected(std::nullopt);
    }
    return failed("input", in.error(), false);
  }
  d.input = std::move(in->shared);
  d.keep = std::move(in->keep);
  d.rate = in->rate;
  return d;
}

}  // namespace engine::analyzer
