#pragma once
// One frame of plot data turned into every attribute update of the transfer-function plot.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "src/engine/tf/records.hpp"
#include "src/ui/tf_plot/update.hpp"

namespace ui::tf_plot {

using Curve = std::span<const engine::tf::Point>;

struct StoredCurve {
  Curve points;
  std::uint64_t key = 0;
  float threshold = 0;  // coherence each point needs
};

struct XoverCurve {
  std::uint64_t key = 0;
  Curve points;  // relative dB
};

struct SpectrumCurve {
  Curve points;
  float top_db = 0;  // raised to the panel's top with spectrum_top
};

struct ReflectSource {
  Curve points;
  float threshold = 0;
};

// Every curve is borrowed for the call.
struct PlotData {
  std::optional<Curve> current;
  std::optional<Curve> accumulated;  // shown instead of current when not empty
  std::span<const float> fill;       // octave fill shares 0 ... 1, one per cell
  std::span<const float> ir;         // impulse-response view levels in dB
  float threshold = 0;
  float offset = 0;  // used when fix_offset
  float reflect_amount = 0;
  std::vector<StoredCurve> stored_curves;
  std::optional<Curve> sum;
  std::optional<Curve> average;
  std::optional<Curve> eq_curve;
  std::vector<XoverCurve> xover_curves;
  std::optional<Curve> target;  // 240 points
  bool fix_offset = false;
  std::uint8_t smoothing = 0;
  std::optional<SpectrumCurve> spectrum;
  std::span<const engine::tf::Arrival> arrivals;
  std::optional<std::size_t> hovered;
  std::optional<ReflectSource> reflect_source;
};

struct Paths {
  Updates updates;
  float offset = 0;  // the level offset of every offset-relative layer and read-out level
};

Paths build_paths(const PlotData& data);

}  // namespace ui::tf_plot
