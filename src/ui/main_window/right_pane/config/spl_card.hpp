#pragma once
// The SPL card of the sound level view: weighting, response, FFT size, peak decay, range,
// LAeq windows, smoothing and the offset with its 94 dB calibration.
#include "src/engine/settings/engine_settings.hpp"
#include "src/engine/settings/settings.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/core/view_cells.hpp"
#include "src/ui/main_window/right_pane/config/input_choices.hpp"
#include "vdom/callback.hpp"
#include "vdom/event.hpp"
#include "vdom/node.hpp"
#include "vdom/reactive.hpp"

namespace ui::main_window {

using ChoiceCallback = shared_ui::components::dropdown::ChangeCallback;
using NumberCallback = vdom::Callback<void(double)>;
using ClickCallback = vdom::Callback<void(vdom::Event&)>;

struct SplCardProps {
  engine::tf::Weighting weighting = engine::tf::Weighting::Z;
  engine::wire::Response response = engine::wire::Response::Fast;
  std::uint64_t fft = 8192;
  float peak_decay = 6;
  float range_top_db = -20;  // stored, before the offset
  float range_bottom_db = -100;
  std::uint32_t leq_short_secs = 60;
  std::uint32_t leq_long_secs = 900;
  std::uint8_t smoothing = 3;
  float offset_db = 0;
  std::uint32_t rate = 48000;  // of the meter's input
  vdom::Signal<engine::wire::MeterSnapshot> meter;  // read by the card alone: it changes every frame
  ChoiceCallback on_weighting, on_response, on_fft, on_peak_decay, on_leq_short, on_leq_long, on_smoothing;
  NumberCallback on_range_top, on_range_bottom, on_offset;
  ClickCallback on_calibrate;
  friend bool operator==(const SplCardProps&, const SplCardProps&) = default;
};

// Call on every render of the window, in the same place.
SplCardProps use_spl_card(const SharedCells& shared_cells, const ViewCells& view_cells);
vdom::Node spl_card(const SplCardProps& p);

}  // namespace ui::main_window
