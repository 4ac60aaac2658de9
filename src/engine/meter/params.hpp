#pragma once
// What a sound-level meter is started with, and the commands its thread takes.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "src/engine/wire/response.hpp"

namespace engine::meter {

struct Params {
  std::string host;               // audio host of the input
  std::string device;             // device identifier within that host
  std::vector<float> cal;         // microphone correction in dB per grid point; empty: none
  std::uint64_t mic_channel = 0;  // 0-based
  std::uint64_t fft = 8192;       // requested FFT length
  std::uint32_t leq_short_secs = 60;
  std::uint32_t leq_long_secs = 900;
  std::uint32_t sample_rate = 48000;  // requested
  float peak_decay = 6.0f;            // dB per second
  wire::Response response = wire::Response::Fast;
};

namespace cmd {
// Restarts LAeq, the maxima and the peak hold.
struct Reset {};
struct Response {
  wire::Response response = wire::Response::Fast;
};
struct Leq {
  std::uint32_t short_secs = 60;
  std::uint32_t long_secs = 900;
};
struct PeakDecay {
  float db_per_sec = 6.0f;
};
struct Stop {};
}  // namespace cmd

using Cmd = std::variant<cmd::Reset, cmd::Response, cmd::Leq, cmd::PeakDecay, cmd::Stop>;

}  // namespace engine::meter
