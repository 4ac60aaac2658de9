#include "src/engine/analyzer/open.hpp"

#include <fmt/format.h>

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
  if (p.ref_internal) d.tap = std::make_shared<generator::Tap>();

  if (!p.out_device.empty()) {
    auto out = generator::open(p.host, p.out_device, p.out_channels, p.sample_rate, d.gen, d.tap);
    if (!out) return failed("output", out.error(), false);
    d.output = std::move(*out);
  }
  if (p.ref_internal && !d.generator())
    return failed("output", "pick an output device for the generator", false);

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
