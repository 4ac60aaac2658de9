#pragma once
// The Input card: driver, device, channels, reference, rate and microphone calibration of the
// input of the view on screen.
#include <string>
#include <vector>

#include "src/engine/settings/engine_settings.hpp"
#include "src/ui/main_window/core/dialog_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/right_pane/config/input_choices.hpp"
#include "vdom/callback.hpp"
#include "vdom/event.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

struct InputCardProps {
  bool spl = false;  // the sound level meter's input: "SPL Input", no polarity or reference
  engine::settings::Input input;
  bool mic_invert = false;
  bool ref_internal = false;
  std::uint64_t ref_channel = 1;
  std::vector<Choice> driver_options;
  std::vector<Choice> device_options;
  std::vector<Choice> channel_options;
  std::vector<Choice> mic_cal_options;
  shared_ui::components::dropdown::ChangeCallback on_driver;
  shared_ui::components::dropdown::ChangeCallback on_device;
  shared_ui::components::dropdown::ChangeCallback on_mic;
  vdom::Callback<void(vdom::Event&)> on_polarity;
  shared_ui::components::dropdown::ChangeCallback on_ref;
  shared_ui::components::dropdown::ChangeCallback on_rate;
  shared_ui::components::dropdown::ChangeCallback on_mic_cal;
  friend bool operator==(const InputCardProps&, const InputCardProps&) = default;
};

// The card's values for this render and its handlers, which act on what this render showed.
// Call on every render of the window, in the same place.
// The option lists are the render's, shared with the Generator card.
InputCardProps use_input_card(const SharedCells& shared_cells, const DialogCells& dialog_cells, bool spl,
                              std::vector<Choice> driver_options, std::vector<Choice> channel_options);

vdom::Node input_card(const InputCardProps& p);

}  // namespace ui::main_window
