#pragma once
// The edits of a strip's processor shaping that the Shaping card and the plot's handles make.
// A value that is not finite changes nothing: the clamp needs a number in every knee it chains.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/engine/eqfit/shaping.hpp"

namespace ui::main_window {

// Decimals of a knee's frequency wherever it is written: the card's field, the handle's hint.
inline constexpr std::uint16_t KNEE_HZ_DECIMALS = 0;

// The knees a model uses: 3 for Galileo, 4 for Callisto; it has one band more than knees.
std::size_t knee_count(engine::eqfit::ShapingModel model);

// The model's display name, as its drop-down shows and takes it.
std::string_view model_name(engine::eqfit::ShapingModel model);

// Gain of band `band`, or knee `knee`, set and the whole shaping clamped; false (nothing
// changed) for a value that is not finite or an index the model does not use.
bool set_shaping_gain(engine::eqfit::Shaping& shaping, std::size_t band, double db);
bool set_shaping_knee(engine::eqfit::Shaping& shaping, std::size_t knee, double hz);

// Knees, slopes and gains back to the model's nominal values; `on` and `model` stay.
void reset_shaping(engine::eqfit::Shaping& shaping);

// The model named `name` with its nominal knees, slopes and gains; another name changes nothing.
void choose_shaping_model(engine::eqfit::Shaping& shaping, std::string_view name);

// Slope of knee `knee` from a decimal text of 0 to 255; another text changes nothing.
void choose_shaping_slope(engine::eqfit::Shaping& shaping, std::size_t knee, std::string_view text);

}  // namespace ui::main_window
