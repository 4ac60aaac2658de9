#include "src/ui/tf_plot/path.hpp"

#include "src/ui/tf_plot/number.hpp"

namespace ui::tf_plot {

void append_pair(std::string& out, float x, float y) {
  append_number(out, x);
  out += ' ';
  append_number(out, y);
}

void RunWriter::point(float x, float y, bool wrap) {
  if (!std::isfinite(x) || !std::isfinite(y)) {
    gap();
    return;
  }
  if (wrap && run_ > 0 && std::fabs(y - last_y_) > PHASE_WRAP_Y) gap();
  out_ += run_ == 0 ? 'M' : 'L';
  append_pair(out_, x, y);
  ++run_;
  last_y_ = y;
}

void RunWriter::gap() {
  if (run_ == 1) out_ += "h2";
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
