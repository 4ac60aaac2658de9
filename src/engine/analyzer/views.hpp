#pragma once
// What the user sees of a run, built from its layers and accumulators after a pass: the
// live and accumulated curves, the impulse-response view, the microphone spectrum and the
// harmonics of a sweep; and the trace a capture stores.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "src/engine/analyzer/layers.hpp"
#include "src/engine/tf/records.hpp"
#include "src/engine/trace/trace.hpp"

namespace engine::analyzer {

struct Views {
  std::vector<tf::Point> points;       // live curve
  std::vector<tf::Point> accumulated;  // built only while accumulating
  std::array<float, 10> fill{};        // likewise
  std::vector<float> ir;
  float ir_ms = 0;
  std::vector<tf::Arrival> arrivals;
  std::vector<tf::Point> spectrum;
  std::vector<std::pair<std::uint8_t, float>> harmonics;
  float coherence = 0;  // mean coherence of the shown curve from 40 Hz to 16 kHz
};

// The views of a layer set; `cycles` above 0 shows every curve through a window of that
// many periods; `cal` is the microphone calibration in dB per grid point (may be empty).
Views build_views(const LayerSet& set, bool accumulating, float cycles, std::span<const float> cal,
                  std::uint32_t fs);

// The trace of the measurement: from the accumulators while they hold data, else from the layers.
trace::Trace capture(const LayerSet& set, bool accumulating, std::string name, std::uint32_t fs,
                     std::uint64_t delay, std::span<const float> cal, float gate);

}  // namespace engine::analyzer
