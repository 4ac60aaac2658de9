#pragma once
// The Input card's settings changes. Each edits the input of the view drawn when the card
// was rendered (`spl`: the sound level meter's) through the engine link, which drops the
// change while the engine is not connected.
#include <optional>
#include <string>
#include <vector>

#include "src/engine/wire/audio_device.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"

namespace ui::main_window {

// Makes the device `id` of the shown group the input's device, lowering the channels to
// what it has at `rate`; an id that names no device changes nothing.
void choose_device(const SharedCells& shared_cells, const std::string& id,
                   const std::vector<engine::wire::AudioDevice>& devices, std::uint32_t rate, bool spl);
// An unparsable value gives channel 0.
void choose_mic_channel(const SharedCells& shared_cells, const std::string& value, bool spl);
void toggle_mic_invert(const SharedCells& shared_cells);
// "gen" takes the generator as the reference; a channel (1 when unparsable) clears that.
void choose_reference(const SharedCells& shared_cells, const std::string& value);
// An unparsable rate gives 48000. The channels are lowered to what the input device has at
// the rate, and in the transfer view the generator loses the channels its device lacks.
void choose_rate(const SharedCells& shared_cells, const std::string& value,
                 const std::optional<engine::wire::AudioDevice>& input,
                 const std::optional<engine::wire::AudioDevice>& output, bool spl);

}  // namespace ui::main_window
