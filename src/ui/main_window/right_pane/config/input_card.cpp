/*
 * Gathers what the card shows into one props value, then draws that value as rows of dropdowns.
 * use_input_card reads the engine settings, finds the input's device in the group of its host, and
 * binds handlers that pass the picked option's value to the setters in input_settings and
 * elsewhere. input_card reads nothing but its props. Numbers travel as text both ways:
 * std::to_string makes the current value match an option's value, and the setters parse the text
 * back.
 */
#include "src/ui/main_window/right_pane/config/input_card.hpp"

#include "shared-ui/src/components/button.hpp"
#include "src/ui/main_window/card_kit/card.hpp"
#include "src/ui/main_window/card_kit/card_controls.hpp"
#include "src/ui/main_window/right_pane/config/input_settings.hpp"
#include "src/ui/main_window/right_pane/config/mic_cal.hpp"
#include "src/ui/main_window/toolbar/run_control.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace ui::main_window {

namespace {

namespace btn = shared_ui::components::button;
using engine::settings::View;

constexpr std::string_view POLARITY_HINT =
    "Flip the mic's polarity, for a mic or cable wired in reverse; restarts a running measurement";

}  // namespace

InputCardProps use_input_card(const SharedCells& shared_cells, const DialogCells& dialog_cells, bool spl,
                              std::vector<Choice> driver_options, std::vector<Choice> channel_options) {
  const auto& s = shared_cells.engine.settings.read();
  const auto input = s.input_of(spl ? View::Spl : View::Transfer);
  // A host without a group gives an empty list and so no device; device_options can then still
  // offer the saved one as unplugged.
  const auto devices = group_devices(shared_cells.engine.inputs(), input.host);
  const auto device = find_device(devices, input.device);
  // The output is looked up under the input's host. If out_device is not in that group, output is
  // empty and choose_rate leaves the generator's channels alone.
  const auto output = find_device(group_devices(shared_cells.engine.outputs(), input.host), s.out_device);
  const auto& names = shared_cells.engine.mic_cals();
  // All seven callbacks are created whatever spl is, though the SPL card draws no polarity or
  // reference row, so the sequence of hook calls stays the same between renders. The handlers hold
  // shared_cells by reference, so it must outlive them.
  return InputCardProps{
      .spl = spl,
      .input = input,
      .mic_invert = s.mic_invert,
      .ref_internal = s.ref_internal,
      .ref_channel = s.ref_channel,
      .driver_options = std::move(driver_options),
      .device_options = device_options(devices, input),
      .channel_options = std::move(channel_options),
      .mic_cal_options = mic_cal_options(names, input.mic_cal_path),
      .on_driver = vdom::use_callback<void(Choice)>(
          [&shared_cells, spl](Choice c) { choose_driver(shared_cells, c.first, spl); }),
      .on_device =
          vdom::use_callback<void(Choice)>([&shared_cells, devices, rate = input.sample_rate, spl](Choice c) {
            // devices and rate are copies from this render, so the id is looked up in the list the
            // user picked from.
            choose_device(shared_cells, c.first, devices, rate, spl);
          }),
      .on_mic = vdom::use_callback<void(Choice)>(
          [&shared_cells, spl](Choice c) { choose_mic_channel(shared_cells, c.first, spl); }),
      .on_polarity = vdom::use_callback<void(vdom::Event&)>(
          [&shared_cells](vdom::Event&) { toggle_mic_invert(shared_cells); }),
      .on_ref = vdom::use_callback<void(Choice)>(
          [&shared_cells](Choice c) { choose_reference(shared_cells, c.first); }),
      .on_rate = vdom::use_callback<void(Choice)>([&shared_cells, device, output, spl](Choice c) {
        // device and output are captured by copy, as these locals are gone when the handler runs.
        choose_rate(shared_cells, c.first, device, output, spl);
      }),
      .on_mic_cal = vdom::use_callback<void(Choice)>([&shared_cells, &dialog_cells, spl](Choice c) {
        choose_mic_cal(shared_cells, dialog_cells, c.first, spl);
      }),
  };
}

vdom::Node input_card(const InputCardProps& p) {
  std::vector<vdom::Node> rows;
  rows.push_back(card_row("Driver", dropdown(p.driver_options, p.input.host, p.on_driver)));
  rows.push_back(card_row("Device", dropdown(p.device_options, p.input.device, p.on_device)));
  // Values count from 0 and labels from 1: mic_channel 1 selects the option labelled "Ch 2".
  rows.push_back(card_row("Mic", dropdown(p.channel_options, std::to_string(p.input.mic_channel), p.on_mic)));
  if (!p.spl) {
    rows.push_back(card_controls_row(
        "Mic polarity", {vdom::component(btn::default_button, btn::default_buttonProps::builder()
                                                                   .label(p.mic_invert ? "Inverted" : "Normal")
                                                                   .pressed(p.mic_invert)
                                                                   .fill(true)
                                                                   .hint(POLARITY_HINT)
                                                                   .onclick(p.on_polarity)
                                                                   .build())}));
    // A copy, because the props are const. "gen" cannot clash with a channel, whose value is a
    // number.
    auto refs = p.channel_options;
    refs.emplace_back("gen", "Generator");
    // ref_internal decides first; ref_channel keeps its number while the generator is the
    // reference.
    rows.push_back(
        card_row("Ref", dropdown(std::move(refs), p.ref_internal ? "gen" : std::to_string(p.ref_channel), p.on_ref)));
  }
  rows.push_back(card_row("Rate", dropdown(rate_options(), std::to_string(p.input.sample_rate), p.on_rate)));
  rows.push_back(card_row("Mic cal", dropdown(p.mic_cal_options, p.input.mic_cal_path, p.on_mic_cal)));
  return card(p.spl ? "kv-card wide" : "kv-card", p.spl ? "SPL Input" : "Input", std::move(rows));
}

}  // namespace ui::main_window
