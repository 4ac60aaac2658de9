#pragma once
// The engine's preference record (file engine.kvn): inputs, analysis, meter, generator,
// air conditions and the fit's target curve.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/engine/eqfit/curve.hpp"
#include "src/engine/wire/response.hpp"
#include "src/engine/wire/signal.hpp"
#include "src/kvn/kvn.hpp"

namespace engine::settings {

// Which measurement the engine runs.
enum class View { Transfer, Spl };

// One measurement input.
struct Input {
  std::string host;
  std::string device;
  std::string device_name;
  std::uint64_t mic_channel = 0;
  std::uint32_t sample_rate = 48000;
  std::string mic_cal_path;

  friend bool operator==(const Input&, const Input&) = default;
};

struct EngineSettings {
  std::string host;
  std::string device;
  std::string device_name;
  std::uint64_t mic_channel = 0;
  bool mic_invert = false;
  std::uint64_t ref_channel = 1;
  std::uint32_t sample_rate = 48000;
  float average_secs = 3.0f;
  float coherence_threshold = 0.7f;
  View view = View::Transfer;
  wire::Response spl_response = wire::Response::Fast;
  std::uint64_t spl_fft = 8192;
  Input spl_input;
  float spl_peak_decay = 6.0f;
  std::uint32_t spl_leq_short_secs = 60;
  std::uint32_t spl_leq_long_secs = 900;
  std::string mic_cal_path;
  float spl_offset_db = 0.0f;
  bool accumulate = true;
  bool find_on_start = false;
  bool stop_on_capture = false;
  float cycles = 0.0f;
  float delay_ms = 0.0f;
  float latency_ms = 0.0f;
  float temperature_c = 20.0f;
  float humidity_pct = 50.0f;
  bool ref_internal = false;
  std::string out_device;
  std::vector<std::uint64_t> out_channels{0};
  // Legacy single output channel of older files: read, folded into out_channels by
  // sanitize, never written.
  std::optional<std::uint64_t> out_channel;
  wire::Signal signal = wire::Signal::Off;
  float sine_hz = 1000.0f;
  float sweep_secs = 4.0f;
  float gen_db = -20.0f;
  std::optional<eqfit::Curve> target = eqfit::Curve::LivePa;
  float bass_db = 6.0f;

  friend bool operator==(const EngineSettings&, const EngineSettings&) = default;

  // Brings every field into its range; never fails.
  void sanitize();
  // The part of sanitize that moves a legacy out_channel into out_channels.
  void take_legacy_out_channel();

  Input input_of(View which) const;
  // Replaces the input of one view; nothing else changes and nothing is sanitised.
  void set_input(View which, Input input);

  // The record the engine starts with, sanitised; migrates the engine's fields out of
  // the window's settings.kvn once when engine.kvn does not exist yet.
  static EngineSettings load();
};

constexpr auto kvn_enum(kvn::tag<View>) {
  return kvn::enumeration<View>("View").variant(View::Transfer, "Transfer").variant(View::Spl, "Spl");
}

inline auto kvn_record(kvn::tag<Input>) {
  using kvn::field;
  return kvn::record("Input", field("host", &Input::host).or_default(),
                     field("device", &Input::device).or_default(),
                     field("device_name", &Input::device_name).or_default(),
                     field("mic_channel", &Input::mic_channel).or_default(),
                     field("sample_rate", &Input::sample_rate).or_default(),
                     field("mic_cal_path", &Input::mic_cal_path).or_default());
}

// Every field may be missing. A text without out_channels plays nowhere (the default plays
// on channel 0), and a missing target stays LivePa rather than None.
inline auto kvn_record(kvn::tag<EngineSettings>) {
  using kvn::field;
  using S = EngineSettings;
  return kvn::record(
      "EngineSettings", field("host", &S::host).or_default(), field("device", &S::device).or_default(),
      field("device_name", &S::device_name).or_default(), field("mic_channel", &S::mic_channel).or_default(),
      field("mic_invert", &S::mic_invert).or_default(), field("ref_channel", &S::ref_channel).or_default(),
      field("sample_rate", &S::sample_rate).or_default(),
      field("average_secs", &S::average_secs).or_default(),
      field("coherence_threshold", &S::coherence_threshold).or_default(),
      field("view", &S::view).or_default(), field("spl_response", &S::spl_response).or_default(),
      field("spl_fft", &S::spl_fft).or_default(), field("spl_input", &S::spl_input).or_default(),
      field("spl_peak_decay", &S::spl_peak_decay).or_default(),
      field("spl_leq_short_secs", &S::spl_leq_short_secs).or_default(),
      field("spl_leq_long_secs", &S::spl_leq_long_secs).or_default(),
      field("mic_cal_path", &S::mic_cal_path).or_default(),
      field("spl_offset_db", &S::spl_offset_db).or_default(),
      field("accumulate", &S::accumulate).or_default(),
      field("find_on_start", &S::find_on_start).or_default(),
      field("stop_on_capture", &S::stop_on_capture).or_default(), field("cycles", &S::cycles).or_default(),
      field("delay_ms", &S::delay_ms).or_default(), field("latency_ms", &S::latency_ms).or_default(),
      field("temperature_c", &S::temperature_c).or_default(),
      field("humidity_pct", &S::humidity_pct).or_default(),
      field("ref_internal", &S::ref_internal).or_default(), field("out_device", &S::out_device).or_default(),
      field("out_channels", &S::out_channels).when_missing(std::vector<std::uint64_t>{}),
      field("out_channel", &S::out_channel).read_only_bare(), field("signal", &S::signal).or_default(),
      field("sine_hz", &S::sine_hz).or_default(), field("sweep_secs", &S::sweep_secs).or_default(),
      field("gen_db", &S::gen_db).or_default(), field("target", &S::target).or_default(),
      field("bass_db", &S::bass_db).or_default());
}

}  // namespace engine::settings
