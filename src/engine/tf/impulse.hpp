#pragma once
// Impulse-response views. An impulse response of length L is circular: sample 0
// is time zero and sample L - j stands for time -j.

#include <span>
#include <vector>

#include "src/engine/tf/records.hpp"

namespace engine::tf {

// Envelope (magnitude of the analytic signal) of x after fading out the frequencies
// whose coherence on the grid is 0.2 or less (full weight from 0.5). With a coherence
// list not of 240 entries, or an empty x, a copy of x.
std::vector<float> confident_envelope(std::span<const float> x, std::span<const float> coherence, float fs);

// The same envelope for the impulse response of length n whose spectrum is bins[k].h for
// 0 < k < n / 2 (its DC and Nyquist bins left out): the response's own transform, so no
// transform of the response is made. With a coherence list not of 240 entries, the response
// itself; n must be even and bins at least n / 2 long.
std::vector<float> confident_envelope(std::size_t n, std::span<const GridValue> bins,
                                      std::span<const float> coherence, float fs);

// Span of the view in ms: 40, 80, 160 or 320, the shortest whose tail lies 12 dB
// below the peak of the first half of x.
float ir_span_ms(std::span<const float> x, float fs);

struct IrView {
  std::vector<float> view;        // 600 columns in dB, -60 ... 0, from -2 ms to the span
  std::vector<Arrival> arrivals;  // up to six, in time order
};

// The view of an envelope; both lists are empty for an empty or all-zero envelope.
IrView ir_display(std::span<const float> x, float fs);

// The same with the span already known (ir_span_ms(x, fs)), for callers that keep it too.
IrView ir_display(std::span<const float> x, float fs, float span_ms);

}  // namespace engine::tf
