#pragma once
// The Measurement and Readout cards' settings: averaging, gate, delay, target curve, latency,
// air and interface size. Engine settings and the delay command are dropped while the engine
// is not connected; the interface size is the window's own preference.
#include <string>
#include <vector>

#include "src/engine/settings/settings.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/right_pane/config/input_choices.hpp"

namespace ui::main_window {

std::vector<Choice> averaging_options();
std::vector<Choice> gate_options();
std::vector<Choice> target_options();
// The target's text: "Off", "Flat" or "Live PA".
std::string target_text(const std::optional<engine::eqfit::Curve>& target);

// Unparsable: 3 s.
void choose_averaging(const SharedCells& shared_cells, const std::string& value);
// Unparsable: 0.7.
void choose_gate(const SharedCells& shared_cells, const std::string& value);
void set_accumulate(const SharedCells& shared_cells, bool accumulate);
void toggle_find_on_start(const SharedCells& shared_cells);
void toggle_stop_on_capture(const SharedCells& shared_cells);
// Sends the delay held to [0, 500] ms (NaN: 0); the engine's echo changes the field.
void set_delay(const SharedCells& shared_cells, double ms);
// "Flat" and "Live PA"; anything else is no target.
void choose_target(const SharedCells& shared_cells, const std::string& value);
// Each held to its range; a NaN changes nothing, except latency, where it is 0.
void set_bass(const SharedCells& shared_cells, double db);
void set_latency(const SharedCells& shared_cells, double ms);
// A new size puts both panes back to their default widths; the preferences are saved.
void set_ui_size(const SharedCells& shared_cells, engine::settings::UiSize size);

}  // namespace ui::main_window
