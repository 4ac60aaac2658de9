#pragma once
// Levels the analysis shares between its steps.

namespace engine::tf {

// An auto-spectrum at or below this holds no signal: its bins read as H = 0, coherence 0.
inline constexpr float SILENT_POWER = 1e-12f;

// Smallest linear ratio a level in dB is taken of: -180 dB for a magnitude, the floor
// of every dB figure.
inline constexpr float DB_FLOOR = 1e-9f;

}  // namespace engine::tf
