#pragma once
// The Measurement card (averaging, gate, average mode, delay search and capture behaviour,
// delay) and the Readout card (target curve, bass, latency, air, interface size).
#include "src/ui/main_window/right_pane/config/spl_card.hpp"
#include "vdom/reactive.hpp"

namespace ui::main_window {

struct MeasurementCardProps {
  float average_secs = 3;
  float coherence_threshold = 0.7f;
  bool accumulate = true;
  bool find_on_start = false;
  bool stop_on_capture = false;
  float delay_ms = 0;
  vdom::Signal<engine::wire::Snapshot> live;  // read by the card alone: it changes every frame
  ChoiceCallback on_averaging, on_gate;
  ClickCallback on_accumulate, on_find_on_start, on_stop_on_capture;
  NumberCallback on_delay;
  friend bool operator==(const MeasurementCardProps&, const MeasurementCardProps&) = default;
};

struct ReadoutCardProps {
  std::optional<engine::eqfit::Curve> target;
  float bass_db = 6;
  float latency_ms = 0;
  float temperature_c = 20;
  float humidity_pct = 50;
  engine::settings::UiSize ui_size = engine::settings::UiSize::Normal;
  ChoiceCallback on_target;
  NumberCallback on_bass, on_latency, on_temperature, on_humidity;
  ClickCallback on_tiny, on_small, on_normal;
  friend bool operator==(const ReadoutCardProps&, const ReadoutCardProps&) = default;
};

// The delay the stepper shows: the live one while a run is on, else the setting.
float shown_delay_ms(const engine::wire::Snapshot& live, float delay_ms);

// Call on every render of the window, in the same place.
MeasurementCardProps use_measurement_card(const SharedCells& shared_cells, const ViewCells& view_cells);
ReadoutCardProps use_readout_card(const SharedCells& shared_cells);
vdom::Node measurement_card(const MeasurementCardProps& p);
vdom::Node readout_card(const ReadoutCardProps& p);

}  // namespace ui::main_window
