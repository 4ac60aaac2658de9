/*
 * Gathers the generator's settings, option lists and handlers into props, then draws the card from
 * those props alone. The handlers pass each choice or number to the settings functions, which
 * change the engine's settings; the card itself holds no state. Rows depend on the signal and
 * output: frequency and length appear only for the signal that uses them, and channel rows only
 * once an output is chosen. Channel numbers count from 0 in the data and from 1 on screen.
 */
#include "src/ui/main_window/right_pane/config/generator_card.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "shared-ui/src/components/button.hpp"
#include "shared-ui/src/icons.hpp"
#include "src/ui/main_window/card_kit/card.hpp"
#include "src/ui/main_window/card_kit/card_controls.hpp"
#include "src/ui/main_window/right_pane/config/generator_settings.hpp"
#include "src/ui/main_window/toolbar/run_control.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace ui::main_window {

namespace {

namespace btn = shared_ui::components::button;
using engine::wire::Signal;

constexpr std::string_view TICK_HINT = "Tick: the generator plays on this channel";

vdom::Node warning(std::string text) { return vdom::el("div", {vdom::attr("class", "warn")}, {vdom::text(std::move(text))}); }

// Draws one channel with its tick. A channel the device lacks still gets a row with a note: on a
// two-channel device, i = 2 reads "Ch 3 (not on this device)".
vdom::Node channel_row(const GeneratorCardProps& p, std::uint64_t i) {
  const bool ticked = std::find(p.out_channels.begin(), p.out_channels.end(), i) != p.out_channels.end();
  const std::string name =
      i < p.device_channels ? fmt::format("Ch {}", i + 1) : fmt::format("Ch {} (not on this device)", i + 1);
  // Copied so that the click handlers own their callback and do not refer to props that may be
  // gone by the time of a click.
  const auto toggle = p.on_channel;
  return vdom::el("div",
                  {vdom::attr("class", "trace"), vdom::on("click", [toggle, i](vdom::Event&) { toggle(i); })},
                  {vdom::component(btn::default_button, btn::default_buttonProps::builder()
                                                            .button_type(btn::ButtonType::Flat)
                                                            .icon(shared_ui::icons::CONFIRM)
                                                            .pressed(ticked)
                                                            .hint(TICK_HINT)
                                                            .name(fmt::format("Ch {} Tick", i + 1))
                                                            .onclick([toggle, i](vdom::Event&) { toggle(i); })
                                                            .build()),
                   vdom::el("span", {vdom::attr("class", "name"), vdom::span_role()}, {vdom::text(name)})});
}

}  // namespace

// Joins the settings with the lists the render already worked out. The channel count passed in may
// exceed the device's own, as it also covers ticked channels beyond it.
GeneratorCardProps use_generator_card(const SharedCells& shared_cells, std::vector<Choice> driver_options,
                                      std::uint64_t out_channel_count) {
  const auto& s = shared_cells.engine.settings.read();
  const auto outputs = group_devices(shared_cells.engine.outputs(), s.host);
  // Empty when the stored device is not in the driver's list, as when unplugged. The card then
  // treats 2 channels as present, the same figure out_channel_count falls back to, so the first
  // two rows carry no note.
  const auto output = find_device(outputs, s.out_device);
  return GeneratorCardProps{
      .signal = s.signal,
      .sine_hz = s.sine_hz,
      .sweep_secs = s.sweep_secs,
      .gen_db = s.gen_db,
      .host = s.host,
      .out_device = s.out_device,
      .out_channels = s.out_channels,
      .driver_options = std::move(driver_options),
      .output_options = output_options(outputs, s.out_device, s.input_of(engine::settings::View::Transfer)),
      .channel_rows = out_channel_count,
      .device_channels = output ? channel_count(*output, s.sample_rate) : 2u,
      .on_signal = vdom::use_callback<void(Choice)>(
          [&shared_cells](Choice c) { choose_signal(shared_cells, c.first); }),
      .on_driver = vdom::use_callback<void(Choice)>(
          [&shared_cells](Choice c) { choose_driver(shared_cells, c.first, false); }),
      .on_output = vdom::use_callback<void(Choice)>([&shared_cells, outputs, rate = s.sample_rate](Choice c) {
        // The device list and rate are copied into the handler because it runs after this
        // function's locals are gone. choose_output needs both to drop ticks the new device has no
        // channel for.
        choose_output(shared_cells, c.first, outputs, rate);
      }),
      .on_sine_hz =
          vdom::use_callback<void(double)>([&shared_cells](double v) { set_sine_hz(shared_cells, v); }),
      .on_sweep_secs =
          vdom::use_callback<void(double)>([&shared_cells](double v) { set_sweep_secs(shared_cells, v); }),
      .on_gen_db =
          vdom::use_callback<void(double)>([&shared_cells](double v) { set_gen_db(shared_cells, v); }),
      .on_channel = vdom::use_callback<void(std::uint64_t)>(
          [&shared_cells](std::uint64_t i) { toggle_out_channel(shared_cells, i); }),
  };
}

vdom::Node generator_card(const GeneratorCardProps& p) {
  std::vector<vdom::Node> rows;
  // The enum's value is used as an index into the options, so the signal table must list the
  // signals in enum order without gaps; otherwise the list shows the wrong name or the read runs
  // past its end.
  rows.push_back(card_row("Signal", dropdown(signal_options(), signal_options()[std::size_t(p.signal)].first, p.on_signal)));
  if (p.signal == Signal::Sine) rows.push_back(stepper_row("Hz", p.sine_hz, 10, 1, p.on_sine_hz));
  if (p.signal == Signal::Sweep) rows.push_back(stepper_row("Length s", p.sweep_secs, 0.5, 1, p.on_sweep_secs));
  rows.push_back(stepper_row("Level dBFS", p.gen_db, 1, 1, p.on_gen_db));
  // This only warns; the level is left as set. Exactly -10 gives no warning, -9 does.
  if (p.signal == Signal::Pink && p.gen_db > PINK_CLIP_DB)
    rows.push_back(warning(fmt::format("Pink clips above {} dBFS", PINK_CLIP_DB)));
  rows.push_back(card_row("Driver", dropdown(p.driver_options, p.host, p.on_driver)));
  rows.push_back(card_row("Output", dropdown(p.output_options, p.out_device, p.on_output)));
  // Without an output there are no channels to tick, so both the rows and the warning about
  // missing ticks are left out.
  if (!p.out_device.empty()) {
    // With ticks on 0 and 5 and a two-channel device, there are 6 rows and the last four carry the
    // note, so the tick on the sixth stays visible.
    for (std::uint64_t i = 0; i < p.channel_rows; ++i) rows.push_back(channel_row(p, i));
    if (p.out_channels.empty()) rows.push_back(warning("No output channel ticked: the generator plays nowhere"));
  }
  return card("kv-card", "Generator", std::move(rows));
}

}  // namespace ui::main_window
