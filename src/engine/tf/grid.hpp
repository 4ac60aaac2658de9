#pragma once
// The 240-point logarithmic display grid shared by every curve of the system.

#include <array>
#include <cstddef>

namespace engine::tf {

inline constexpr std::size_t GRID_POINTS = 240;

// ln(1000) / 239: the log-frequency step between neighbouring grid points.
inline constexpr float GRID_STEP = 0.028902743f;

// f(i) = 20 * 1000^(i / 239) Hz in single precision; computed once per process.
const std::array<float, GRID_POINTS>& point_freq();

// Fractional grid index of a frequency: ln(f / 20) / GRID_STEP.
float grid_position(float hz);

}  // namespace engine::tf
