// Starting, stopping and commanding the two measuring threads: the analyser in the transfer
// view, the meter in the SPL view; at most one of them runs.
#include <fmt/format.h>

#include "src/engine/miccal/miccal.hpp"
#include "src/engine/owner/owner.hpp"
#include "src/logging/logging.hpp"

namespace engine::owner {

namespace {
const logging::Module log{"engine::owner"};
}

// Clears what belongs to one transfer run, so tick_transfer finds nothing left to act on. It
// clears run.lost too and leaves the status text alone: a caller that means "lost" sets both
// afterwards, as devices() does.
void Owner::drop_analyzer() {
  run.finding = false;
  run.lost = false;
  find_apply = {};
  link_lost_at.reset();
  link_restart = false;
  analyzer.reset();
  run.running = false;
}

void Owner::start() {
  if (engine_settings.view == settings::View::Spl) return;
  run.finding = false;
  run.lost = false;
  find_apply = {};
  link_lost_at.reset();
  link_restart = false;
  if (engine_settings.device.empty()) {
    run.status = "Pick an input device first";
    run.warning = true;
    return;
  }
  analyzer.reset();  // the old thread has ended before the new one opens the device
  auto started = analyzer::Analyzer::start(engine_settings, miccal::load(engine_settings.mic_cal_path));
  if (!started) {
    log.error(fmt::format("analyzer thread: {}", started.error()));
    run.running = false;
    run.status = fmt::format("Cannot start the analyzer: {}", started.error());
    run.warning = true;
    return;
  }
  analyzer = std::move(*started);
  // The result is not applied here: Armed makes tick_transfer wait for a found delay and let GRACE
  // pass before it sends SetDelay.
  if (engine_settings.find_on_start) {
    analyzer->send(analyzer::cmd::FindDelay{});
    find_apply.kind = FindApply::Kind::Armed;
  }
  run.running = true;
  run.status = "Running";
  run.warning = false;
}

void Owner::stop() {
  drop_analyzer();
  run.status = "Stopped";
  run.warning = false;
}

void Owner::meter_start() {
  // Without an SPL device the meter takes over the transfer view's input and keeps it in
  // engine_settings. With neither there is no meter, and tick_spl asks again on a later pass.
  if (engine_settings.spl_input.device.empty()) {
    auto transfer = engine_settings.input_of(settings::View::Transfer);
    if (transfer.device.empty()) return;
    engine_settings.spl_input = std::move(transfer);
  }
  run.lost = false;
  // The assignment below alone would destroy the old meter only after the new one had started.
  meter.reset();
  const auto& in = engine_settings.spl_input;
  meter::Params p;
  p.host = in.host;
  p.device = in.device;
  p.mic_channel = in.mic_channel;
  p.sample_rate = in.sample_rate;
  p.cal = miccal::load(in.mic_cal_path);
  p.fft = engine_settings.spl_fft;
  p.response = engine_settings.spl_response;
  p.leq_short_secs = engine_settings.spl_leq_short_secs;
  p.leq_long_secs = engine_settings.spl_leq_long_secs;
  p.peak_decay = engine_settings.spl_peak_decay;
  meter = meter::Meter::start(std::move(p));
}

void Owner::settings(settings::EngineSettings n) {
  // The new record is in place before anything restarts, since start() and meter_start() read
  // engine_settings; the old one serves the comparison.
  settings::EngineSettings o = std::exchange(engine_settings, std::move(n));
  const auto& s = engine_settings;
  const SettingsDiff d = diff(o, s);
  // Ahead of the early returns, so a changed cycle count reaches window() in either view, running
  // or not.
  if (d.cycles) window();
  // A changed view only stops the old thread. With run.lost cleared the next tick_spl starts the
  // meter by itself, while the transfer view stays stopped until start() is called.
  if (d.view) {
    run.lost = false;
    if (s.view == settings::View::Spl)
      drop_analyzer();
    else
      meter.reset();
    run.status = "Stopped";
    run.warning = false;
    return;
  }
  if (s.view == settings::View::Spl && meter) {
    if (d.spl_input) {
      meter_start();
      return;
    }
    if (d.spl_response) meter->send(meter::cmd::Response{s.spl_response});
    if (d.peak_decay) meter->send(meter::cmd::PeakDecay{s.spl_peak_decay});
    if (d.leq) meter->send(meter::cmd::Leq{s.spl_leq_short_secs, s.spl_leq_long_secs});
    return;
  }
  if (s.view == settings::View::Transfer && analyzer) {
    if (d.input) {
      start();
      return;
    }
    if (d.link_outputs) analyzer->send(analyzer::cmd::Outputs{s.out_channels});
    if (d.generator) analyzer->send(analyzer::cmd::Generator{s.sine_hz, s.sweep_secs, s.gen_db, s.signal});
    if (d.accumulate) analyzer->send(analyzer::cmd::Accumulate{s.accumulate});
    if (d.cycles) analyzer->send(analyzer::cmd::Cycles{s.cycles});
  }
}

}  // namespace engine::owner
