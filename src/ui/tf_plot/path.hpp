#pragma once
// SVG path data of the plots: "M", "L", "h" and "Z" with coordinates in the drawing space,
// each pair written as "x y" right after its command letter.
#include <cmath>
#include <span>
#include <string>

#include "src/engine/tf/records.hpp"
#include "src/ui/tf_plot/mapping.hpp"

namespace ui::tf_plot {

inline constexpr std::size_t PATH_BYTES_PER_POINT = 14;
inline constexpr std::size_t AREA_EXTRA_BYTES = 32;
inline constexpr float PHASE_WRAP_Y = 500;  // half the height: the +-180 degree wrap

// "x y" in the shortest number forms.
void append_pair(std::string& out, float x, float y);

// The x text of display-grid point i when `hz` is exactly that point's frequency, else null.
// Every curve on the grid repeats these texts, so they are written once per process.
const std::string* grid_x_text(std::size_t i, float hz);

// Runs of drawn points: "M" starts a run, "L" continues it, and a run of one point gets
// "h2" so it stays visible. A point whose x or y is not finite is never written (one "nan"
// would void the whole path); it ends the run like a point that is not drawn.
// `filled`: each run instead goes down to the bottom edge under its last point, back under
// its first and closes, so a fill lies between the curve and the axis.
class RunWriter {
 public:
  explicit RunWriter(std::size_t points, bool filled = false) : filled_(filled) {
    out_.reserve(points * PATH_BYTES_PER_POINT);
  }
  // `wrap`: a y jump of more than PHASE_WRAP_Y from the previous drawn point starts a new run.
  // `x_text`, when given, is x already written (x itself is then not read).
  void point(float x, float y, bool wrap = false, const std::string* x_text = nullptr);
  void gap();
  std::string finish();

 private:
  void append_x(float x, const std::string* x_text);

  std::string out_;
  std::size_t run_ = 0;
  float last_y_ = 0;
  bool filled_;
  float first_x_ = 0, last_x_ = 0;
  const std::string* first_x_text_ = nullptr;
  const std::string* last_x_text_ = nullptr;
};

// A curve drawn where its coherence reaches `gate` (a NaN coherence is not below it);
// `filled` closes every run along the bottom edge (see RunWriter).
template <class Y>
std::string trace_path(std::span<const engine::tf::Point> points, float gate, Y y, bool wrap = false,
                       bool filled = false) {
  RunWriter w(points.size(), filled);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto& p = points[i];
    if (p.coherence < gate) {
      w.gap();
    } else {
      const std::string* x_text = grid_x_text(i, p.freq);
      w.point(x_text ? 0.0f : freq_x(p.freq), y(p), wrap, x_text);
    }
  }
  return w.finish();
}

// As trace_path with the phase y, starting a new run at every wrap of the phase.
std::string phase_path(std::span<const engine::tf::Point> points, float gate);

// "M0 1000", "L" with every value's pair, then "L1000 1000Z": the area down to the bottom edge.
// `xy(i)` gives value i's pair; pairs that are not finite are left out.
template <class XY>
std::string area_path(std::size_t count, XY xy) {
  std::string out;
  out.reserve(count * PATH_BYTES_PER_POINT + AREA_EXTRA_BYTES);
  out += "M0 1000";
  for (std::size_t i = 0; i < count; ++i) {
    auto [x, y] = xy(i);
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    out += 'L';
    append_pair(out, x, y);
  }
  out += "L1000 1000Z";
  return out;
}

}  // namespace ui::tf_plot
