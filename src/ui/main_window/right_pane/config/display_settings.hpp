#pragma once
// The display and meter settings of the SPL card and the pinned display card: their option
// tables and their changes. Engine settings go through the link (dropped while not
// connected); window preferences are saved at once.
#include <cstdint>
#include <string>
#include <vector>

#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/core/view_cells.hpp"
#include "src/ui/main_window/right_pane/config/input_choices.hpp"

namespace ui::main_window {

// The calibrator's level, dB SPL.
inline constexpr float CALIBRATOR_DB = 94.0f;
// Limits of the SPL offset and of the range ends, dB.
inline constexpr float MOST_SPL_DB = 200.0f;
// The least distance between the range's top and bottom, dB.
inline constexpr float LEAST_RANGE_DB = 10.0f;

std::vector<Choice> weighting_options();
std::vector<Choice> spl_response_options();
// Each size with its bin spacing and window length at `rate`.
std::vector<Choice> fft_options(std::uint32_t rate);
std::vector<Choice> peak_decay_options();
std::vector<Choice> leq_options();
std::vector<Choice> spl_smoothing_options();
std::vector<Choice> smoothing_options();
// "Off", then each cycle count with the lowest frequency its window fits at. The live
// rate and frame are 0 while nothing measures; the settings' rate and the frame rule stand in.
std::vector<Choice> cycles_options(std::uint32_t live_rate, std::uint64_t live_frame, std::uint32_t settings_rate);

void choose_weighting(const SharedCells& shared_cells, const std::string& value);
void choose_spl_response(const SharedCells& shared_cells, const std::string& value);
void choose_spl_fft(const SharedCells& shared_cells, const std::string& value);
void choose_peak_decay(const SharedCells& shared_cells, const std::string& value);
// The shown value less the offset, kept 10 dB above the bottom and at most 200 dB.
void set_range_top(const SharedCells& shared_cells, double shown);
// The shown value less the offset, at least -200 dB and 10 dB below the top.
void set_range_bottom(const SharedCells& shared_cells, double shown);
void choose_leq_short(const SharedCells& shared_cells, const std::string& value);
void choose_leq_long(const SharedCells& shared_cells, const std::string& value);
void choose_spl_smoothing(const SharedCells& shared_cells, const std::string& value);
// Held to [-200, 200]; a value that is not a number stores 0.
void set_spl_offset(const SharedCells& shared_cells, double offset);
// Sets the offset so the meter's latest microphone level reads 94 dB; nothing without one or
// before the meter's first step.
void calibrate_to_94(const SharedCells& shared_cells);

void choose_smoothing(const SharedCells& shared_cells, const std::string& value);
void toggle_reflections(const SharedCells& shared_cells);
// Snaps to the nearest window length of the table, the smaller on a tie; 0 or less is off.
void choose_cycles(const SharedCells& shared_cells, const std::string& value);
// While the plot level is locked, draws it `value` dB lower; without a lock, or for a value
// that is not a number, nothing.
void set_level_offset(const ViewCells& view_cells, double value);

}  // namespace ui::main_window
