#pragma once
// The plots' drawing space: every drawing is 1000 x 1000 units, x to the right, y down.
// Each mapping is computed in single precision in the order written.
#include <cmath>

namespace ui::tf_plot {

inline constexpr float SIZE = 1000;
inline constexpr float LN_1000 = 6.9077554f;  // ln 1000 as a float: 20 Hz ... 20 kHz
inline constexpr float IR_PRE_MS = 2;         // the impulse view starts 2 ms before time zero
inline constexpr float IR_FLOOR_DB = -60;     // the impulse view's bottom edge
inline constexpr float MIN_IR_SPAN_MS = 1;    // a shorter span is held here

// Below 0 gives 0, above 1 gives 1, anything else (NaN included) passes unchanged.
inline float clamp01(float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : v); }

inline float freq_x(float hz) { return std::log(hz / 20.0f) / LN_1000 * SIZE; }
// A 40 dB window centred on the level offset.
inline float level_y(float db, float offset) {
  return clamp01(((db - offset) + 20.0f) / -40.0f + 1.0f) * SIZE;
}
inline float relative_y(float db) { return clamp01((db + 20.0f) / -40.0f + 1.0f) * SIZE; }
inline float phase_y(float deg) { return clamp01((deg + 180.0f) / -360.0f + 1.0f) * SIZE; }
inline float coherence_y(float c) { return (1.0f - clamp01(c)) * SIZE; }
inline float spectrum_y(float db, float top, float range) { return clamp01((top - db) / range) * SIZE; }
inline float ir_span(float span_ms) { return span_ms >= MIN_IR_SPAN_MS ? span_ms : MIN_IR_SPAN_MS; }
inline float ir_x(float ms, float span_ms) {
  return (ms + IR_PRE_MS) / (ir_span(span_ms) + IR_PRE_MS) * SIZE;
}
inline float ir_y(float db) { return clamp01(db / IR_FLOOR_DB) * SIZE; }

}  // namespace ui::tf_plot
