/*
 * Spl keeps its input in a nested record, while Transfer's is spread over the top-level fields and
 * gathered or scattered here.
 */
#include <utility>

#include "src/engine/settings/engine_settings.hpp"

namespace engine::settings {

Input EngineSettings::input_of(View which) const {
  if (which == View::Spl) return spl_input;
  // Positional, so the order must match Input's declaration; swapped strings would still compile.
  return Input{host, device, device_name, mic_channel, sample_rate, mic_cal_path};
}

void EngineSettings::set_input(View which, Input input) {
  if (which == View::Spl) {
    spl_input = std::move(input);
    return;
  }
  host = std::move(input.host);
  device = std::move(input.device);
  device_name = std::move(input.device_name);
  mic_channel = input.mic_channel;
  sample_rate = input.sample_rate;
  mic_cal_path = std::move(input.mic_cal_path);
}

}  // namespace engine::settings
