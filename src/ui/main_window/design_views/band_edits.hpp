#pragma once
// The parametric bands as the EQ card shows and takes them: Q in the strip's convention, the
// band count, and each value held to its range. Values that are not numbers change nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/engine/design/source.hpp"
#include "src/engine/eqfit/band.hpp"

namespace ui::main_window {

inline constexpr std::size_t MOST_BANDS = 16;
// Decimals of a band's frequency wherever it is written: the card's field, the handle's hint.
inline constexpr std::uint16_t BAND_HZ_DECIMALS = 1;

// The drop-down's option text and the band list's column head of a convention.
std::string_view q_option(engine::design::QConv conv);
std::string_view q_head(engine::design::QConv conv);
double q_step(engine::design::QConv conv);
std::optional<engine::design::QConv> q_conv_of(std::string_view option);

// The value shown for a band's Q, and the Q an entered value stands for (held to 0.3 ... 20).
double shown_q(engine::design::QConv conv, float q);
float q_of_entry(engine::design::QConv conv, double entry);

// Bandwidth in octaves of a peak of this Q.
double octaves(float q);

// "PK", "LS", "HS".
std::string_view kind_code(engine::eqfit::BandKind kind);

// The entry held to 1 ... 16 and cut to a whole number; missing bands from the default layout.
void set_band_count(std::vector<engine::eqfit::Band>& bands, double entry);
// Every band to 0 dB, off, Q 2, a peak spread over the range; the count stays.
void reset_bands(std::vector<engine::eqfit::Band>& bands);

// The band's frequency, gain and Q held to the ranges its controls and handles reach.
void hold(engine::eqfit::Band& band);

// One value of a band; the other two are held to their ranges at the same time.
void set_band_hz(engine::eqfit::Band& band, double hz);
void set_band_gain(engine::eqfit::Band& band, double db);
void set_band_q(engine::eqfit::Band& band, engine::design::QConv conv, double entry);
// A shelf takes Q 1/sqrt(2); back to a peak the Q stays. Another text changes nothing.
void choose_band_kind(engine::eqfit::Band& band, std::string_view code);

}  // namespace ui::main_window
