/*
 * Fills a render's driver list, input channel list and output channel count by looking up the
 * chosen devices in the engine's device lists.
 */
#include "src/ui/main_window/right_pane/config/device_choices.hpp"

#include "src/ui/main_window/right_pane/config/generator_settings.hpp"
#include "src/ui/main_window/right_pane/config/input_choices.hpp"

namespace ui::main_window {

void add_device_choices(RenderValues& v, const engine::settings::EngineSettings& settings,
                        const engine::wire::DeviceGroups& inputs, const engine::wire::DeviceGroups& outputs) {
  // The view decides which input supplies the host, device and sample rate below; the output count
  // uses the settings' own.
  const auto input = settings.input_of(v.spl ? engine::settings::View::Spl : engine::settings::View::Transfer);
  v.driver_options = driver_options(inputs);
  v.channel_options = channel_options(find_device(group_devices(inputs, input.host), input.device), input.sample_rate);
  v.out_channel_count = out_channel_count(find_device(group_devices(outputs, settings.host), settings.out_device),
                                          settings.sample_rate, settings.out_channels);
}

}  // namespace ui::main_window
