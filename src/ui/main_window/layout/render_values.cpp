#include "src/ui/main_window/layout/render_values.hpp"

#include <fmt/format.h>

#include "src/ui/main_window/panels/generator_settings.hpp"
#include "src/ui/main_window/panels/input_choices.hpp"

namespace ui::main_window {

std::string width_style(float width) { return width > 0 ? fmt::format("width: {}px", width) : std::string(); }

RenderValues render_values(engine::settings::View view, const ui::link::Link& link,
                           engine::settings::Settings prefs, bool resizing) {
  RenderValues v;
  v.spl = view == engine::settings::View::Spl;
  v.connected = std::holds_alternative<ui::link::link_state::Connected>(link);
  v.left_shown = prefs.left_pane && !v.spl;
  v.left_width_style = width_style(prefs.left_width);
  v.right_width_style = width_style(prefs.right_width);
  v.root_class = resizing ? "kv-container resizing" : "kv-container";
  v.prefs = std::move(prefs);
  return v;
}

void add_device_choices(RenderValues& v, const engine::settings::EngineSettings& settings,
                        const engine::wire::DeviceGroups& inputs, const engine::wire::DeviceGroups& outputs) {
  const auto input = settings.input_of(v.spl ? engine::settings::View::Spl : engine::settings::View::Transfer);
  v.driver_options = driver_options(inputs);
  v.channel_options = channel_options(find_device(group_devices(inputs, input.host), input.device), input.sample_rate);
  v.out_channel_count = out_channel_count(find_device(group_devices(outputs, settings.host), settings.out_device),
                                          settings.sample_rate, settings.out_channels);
}

}  // namespace ui::main_window
