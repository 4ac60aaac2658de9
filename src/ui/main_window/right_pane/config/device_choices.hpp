#pragma once
// The Config cards' device choices of a render: driver and channel lists and the Generator's
// channel rows, from the engine's settings and device lists.
#include "src/engine/settings/engine_settings.hpp"
#include "src/engine/wire/audio_device.hpp"
#include "src/ui/main_window/core/render_values.hpp"

namespace ui::main_window {

// The device choices of the render, from the engine's settings and device lists.
void add_device_choices(RenderValues& v, const engine::settings::EngineSettings& settings,
                        const engine::wire::DeviceGroups& inputs, const engine::wire::DeviceGroups& outputs);

}  // namespace ui::main_window
