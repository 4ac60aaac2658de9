#include "src/engine/owner/diff.hpp"

#include <tuple>

#include "src/engine/wire/audio_device.hpp"

namespace engine::owner {

using settings::EngineSettings;

bool is_link_output(const EngineSettings& s) {
  return s.host == wire::LINK_GROUP && !s.out_device.empty() && !s.out_channels.empty();
}

namespace {

// Everything whose change restarts the measurement; device_name only labels the device.
auto input_key(const EngineSettings& s) {
  return std::tie(s.host, s.device, s.mic_channel, s.mic_invert, s.ref_channel, s.ref_internal, s.out_device,
                  s.sample_rate, s.average_secs, s.coherence_threshold, s.mic_cal_path);
}

}  // namespace

SettingsDiff diff(const EngineSettings& a, const EngineSettings& b) {
  const bool link_pair = is_link_output(a) && is_link_output(b);
  const bool channels_differ = a.out_channels != b.out_channels;
  SettingsDiff d;
  d.view = a.view != b.view;
  // Over a link the output channels are a command to the running link, not a restart.
  d.input = input_key(a) != input_key(b) || (!link_pair && channels_differ);
  d.link_outputs = link_pair && channels_differ;
  d.generator =
      a.sine_hz != b.sine_hz || a.sweep_secs != b.sweep_secs || a.gen_db != b.gen_db || a.signal != b.signal;
  d.accumulate = a.accumulate != b.accumulate;
  d.cycles = a.cycles != b.cycles;
  d.spl_input = a.spl_input != b.spl_input || a.spl_fft != b.spl_fft;
  d.spl_response = a.spl_response != b.spl_response;
  d.peak_decay = a.spl_peak_decay != b.spl_peak_decay;
  d.leq = a.spl_leq_short_secs != b.spl_leq_short_secs || a.spl_leq_long_secs != b.spl_leq_long_secs;
  return d;
}

}  // namespace engine::owner
