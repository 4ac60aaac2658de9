#pragma once
// The shared horizontal slider: a native range input whose thumb moves only when grabbed,
// with touch drags tracked by the slider itself.
#include <optional>

#include "vdom/callback.hpp"
#include "vdom/node.hpp"

namespace shared_ui::components::slider {

struct default_sliderPropsBuilder;

struct default_sliderProps {
  double value = 0;
  double min = 0;
  double max = 0;
  std::optional<double> limit;  // no reported value exceeds it
  vdom::Callback<void(double)> oninput;
  bool operator==(const default_sliderProps&) const = default;

  static default_sliderPropsBuilder builder();
};

struct default_sliderPropsBuilder {
  default_sliderProps props;
  default_sliderPropsBuilder& value(double v) { return props.value = v, *this; }
  default_sliderPropsBuilder& min(double v) { return props.min = v, *this; }
  default_sliderPropsBuilder& max(double v) { return props.max = v, *this; }
  default_sliderPropsBuilder& limit(double v) { return props.limit = v, *this; }
  default_sliderPropsBuilder& oninput(vdom::Callback<void(double)> v) {
    return props.oninput = std::move(v), *this;
  }
  default_sliderProps build() const { return props; }
};

inline default_sliderPropsBuilder default_sliderProps::builder() { return {}; }

vdom::Node default_slider(const default_sliderProps& props);

// Geometry, CSS pixels.
inline constexpr double thumb_width = 22;
inline constexpr double half_thumb = 11;
inline constexpr double mouse_grab_distance = 14;
inline constexpr double touch_grab_distance = 30;
inline constexpr double least_travel = 1;

// The ceiling of reported values: the smaller of `limit` and `max` (a NaN operand ignored).
double upper_of(const default_sliderProps& p);
// Percent of the track the shown value fills, unclamped; 0 for an empty range.
double fill_of(double shown, double upper, double min, double max);

}  // namespace shared_ui::components::slider
