#pragma once
// Draggable handles over the magnitude panel. A primary press on a handle starts a drag; while
// the button is held every pointer move in the window reports the pointer's frequency and
// level, clamped to the panel's edges; the wheel over a point handle reports a step. The
// caller turns the reports into edits and hands back new handles.
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "vdom/callback.hpp"
#include "vdom/node.hpp"

namespace ui::tf_plot {

struct HandleShape {
  struct Point {
    friend bool operator==(const Point&, const Point&) = default;
  };
  struct Horizontal {  // a band between two frequencies
    float low = 0, high = 0;
    friend bool operator==(const Horizontal&, const Horizontal&) = default;
  };
  struct Vertical {  // a line at the handle's frequency; the two values are the caller's, not drawn
    float first = 0, second = 0;
    friend bool operator==(const Vertical&, const Vertical&) = default;
  };
  std::variant<Point, Horizontal, Vertical> value;
  friend bool operator==(const HandleShape&, const HandleShape&) = default;
};

struct Handle {
  float freq = 0;  // Hz: x of a point or a vertical line
  float gain = 0;  // dB: y of a point or a horizontal band
  std::string label;
  std::string_view class_;  // a class word of the handle ("class" is taken by the language)
  std::string title;
  HandleShape shape;
  friend bool operator==(const Handle&, const Handle&) = default;
};

struct PlotHandlesProps {
  std::vector<Handle> handles;
  vdom::Callback<void(std::size_t, float, float)> on_drag;  // (handle, Hz, dB)
  vdom::Callback<void(std::size_t, float)> on_wheel;        // (handle, step)
  friend bool operator==(const PlotHandlesProps&, const PlotHandlesProps&) = default;
};

vdom::Node plot_handles(const PlotHandlesProps& props);

}  // namespace ui::tf_plot
