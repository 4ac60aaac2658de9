/*
 * Turns plotted points into SVG path text, one run at a time. point() opens or extends a run,
 * gap() ends it and writes whatever closing the run needs, and finish() ends the last run and
 * moves the text out.
 */
#include "src/ui/tf_plot/path.hpp"

#include <array>

#include "src/engine/tf/grid.hpp"
#include "src/ui/tf_plot/number.hpp"

namespace ui::tf_plot {

void append_pair(std::string& out, float x, float y) {
  append_number(out, x);
  out += ' ';
  append_number(out, y);
}

const std::string* grid_x_text(std::size_t i, float hz) {
  static const auto texts = [] {
    std::array<std::string, engine::tf::GRID_POINTS> t;
    for (std::size_t k = 0; k < t.size(); ++k) t[k] = number(freq_x(engine::tf::point_freq()[k]));
    return t;
  }();
  return i < texts.size() && hz == engine::tf::point_freq()[i] ? &texts[i] : nullptr;
}

void RunWriter::point(float x, float y, bool wrap, const std::string* x_text) {
  if ((!x_text && !std::isfinite(x)) || !std::isfinite(y)) {
    gap();
    return;
  }
  if (wrap && run_ > 0 && std::fabs(y - last_y_) > PHASE_WRAP_Y) gap();
  out_ += run_ == 0 ? 'M' : 'L';
  append_x(x, x_text);
  out_ += ' ';
  append_number(out_, y);
  // The first x is kept because a filled run returns to it when it closes; the text pointers are
  // stored uncopied, so they must outlive the run.
  if (run_ == 0) {
    first_x_ = x;
    first_x_text_ = x_text;
  }
  last_x_ = x;
  last_x_text_ = x_text;
  ++run_;
  last_y_ = y;
}

void RunWriter::append_x(float x, const std::string* x_text) {
  if (x_text)
    out_ += *x_text;
  else
    append_number(out_, x);
}

void RunWriter::gap() {
  // A filled run from x 100 to x 300 ends in "L300 1000L100 1000Z".
  if (filled_ && run_ > 0) {
    out_ += 'L';
    append_x(last_x_, last_x_text_);
    out_ += " 1000L";
    append_x(first_x_, first_x_text_);
    out_ += " 1000Z";
  } else if (run_ == 1) {
    out_ += "h2";
  }
  // With the count at zero, repeated gaps write nothing more.
  run_ = 0;
}

std::string RunWriter::finish() {
  gap();
  return std::move(out_);
}

std::string phase_path(std::span<const engine::tf::Point> points, float gate) {
  return trace_path(
      points, gate, [](const engine::tf::Point& p) { return phase_y(p.phase_deg); }, true);
}

}  // namespace ui::tf_plot
