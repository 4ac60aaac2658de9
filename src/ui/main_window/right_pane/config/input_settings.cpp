/*
 * Applies the card's picks to the engine settings. Picks that belong to one view go through
 * change_input, which edits a copy of that view's input and puts it back within a single update;
 * polarity and reference are plain fields and are updated directly. A new device or rate can leave
 * fewer channels, so those two setters also bring the stored channels into range in the same
 * update.
 */
#include "src/ui/main_window/right_pane/config/input_settings.hpp"

#include <algorithm>

#include "src/ui/main_window/right_pane/config/input_choices.hpp"

namespace ui::main_window {

namespace {

using engine::settings::EngineSettings;
using engine::settings::Input;
using engine::settings::View;

View view_of(bool spl) { return spl ? View::Spl : View::Transfer; }

// Changes the input of the view, and lets the transfer view change the main fields too.
template <class F>
void change_input(const SharedCells& shared_cells, bool spl, F&& change) {
  ui::link::update(shared_cells.engine.settings, [&](EngineSettings& s) {
    // change gets the copy and the whole settings. It must edit the input through the copy, which
    // set_input writes back last.
    Input input = s.input_of(view_of(spl));
    change(input, s);
    s.set_input(view_of(spl), std::move(input));
  });
}

std::uint64_t at_most(std::uint64_t value, std::optional<std::uint64_t> highest) {
  // Without a known highest channel the value stays as it is. With a highest of 1, channel 3
  // becomes 1 and channel 0 stays 0.
  return highest ? std::min(value, *highest) : value;
}

}  // namespace

void choose_device(const SharedCells& shared_cells, const std::string& id,
                   const std::vector<engine::wire::AudioDevice>& devices, std::uint32_t rate, bool spl) {
  const auto device = find_device(devices, id);
  if (!device) return;
  const auto highest = highest_channel(device, rate);
  change_input(shared_cells, spl, [&](Input& input, EngineSettings& s) {
    input.device = device->id;
    input.device_name = device->name;
    input.mic_channel = at_most(input.mic_channel, highest);
    // The reference belongs to the transfer view, so a device picked for the sound level meter
    // leaves it alone.
    if (!spl) s.ref_channel = at_most(s.ref_channel, highest);
  });
}

void choose_mic_channel(const SharedCells& shared_cells, const std::string& value, bool spl) {
  const std::uint64_t channel = parse_unsigned<std::uint64_t>(value).value_or(0);
  change_input(shared_cells, spl, [&](Input& input, EngineSettings&) { input.mic_channel = channel; });
}

void toggle_mic_invert(const SharedCells& shared_cells) {
  // Flips the value found at update time, not the one the card had drawn.
  ui::link::update(shared_cells.engine.settings, [](EngineSettings& s) { s.mic_invert = !s.mic_invert; });
}

void choose_reference(const SharedCells& shared_cells, const std::string& value) {
  ui::link::update(shared_cells.engine.settings, [&](EngineSettings& s) {
    if (value == "gen") {
      // ref_channel is left as it was.
      s.ref_internal = true;
      return;
    }
    s.ref_internal = false;
    s.ref_channel = parse_unsigned<std::uint64_t>(value).value_or(1);
  });
}

void choose_rate(const SharedCells& shared_cells, const std::string& value,
                 const std::optional<engine::wire::AudioDevice>& input,
                 const std::optional<engine::wire::AudioDevice>& output, bool spl) {
  const std::uint32_t rate = parse_unsigned<std::uint32_t>(value).value_or(48000);
  const auto highest_in = highest_channel(input, rate);
  const auto highest_out = highest_channel(output, rate);
  change_input(shared_cells, spl, [&](Input& in, EngineSettings& s) {
    in.sample_rate = rate;
    in.mic_channel = at_most(in.mic_channel, highest_in);
    // The reference and the generator's channels below are not touched by the sound level meter's
    // rate.
    if (spl) return;
    s.ref_channel = at_most(s.ref_channel, highest_in);
    // Channels out of range are removed, not lowered, as lowering would make duplicates: with a
    // highest of 1, {0, 1, 2, 3} becomes {0, 1}. The list can end up empty. Without a known output
    // device it is kept whole.
    if (highest_out)
      std::erase_if(s.out_channels, [&](std::uint64_t channel) { return channel > *highest_out; });
  });
}

}  // namespace ui::main_window
