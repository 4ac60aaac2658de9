/*
 * Prepares the spectrum's curve, peak line and read-out text as updates, and builds the octave
 * strip. One y mapping serves the curve, the peak and the read-out, so the three agree on height.
 */
#include "src/ui/tf_plot/spectrum.hpp"

#include <fmt/format.h>
#include <cmath>

#include "src/ui/tf_plot/mapping.hpp"
#include "src/ui/tf_plot/number.hpp"
#include "src/ui/tf_plot/path.hpp"
#include "vdom/html.hpp"

namespace ui::tf_plot {

namespace {
constexpr float SPECTRUM_STEP_DB = 10;
constexpr float FIRST_CELL_HZ = 31.25f;
}  // namespace

// A level of -23.4 gives ceil(-2.34) * 10 = -20, while -30 stays -30.
float spectrum_top(float db) { return std::ceil(db / SPECTRUM_STEP_DB) * SPECTRUM_STEP_DB; }

Updates rta_paths(std::optional<Spectrum> spectrum, std::optional<std::span<const engine::tf::Point>> peak) {
  std::string line, peak_line, readout;
  if (spectrum) {
    const float top = spectrum->top, range = spectrum->range;
    auto y = [&](const engine::tf::Point& p) { return spectrum_y(p.mag_db, top, range); };
    // The style sheets fill the spectrum: closed along the bottom edge, the fill lies under it.
    line = trace_path(spectrum->curve, 0, y, false, true);
    if (peak) peak_line = trace_path(*peak, 0, y);
    readout.reserve(spectrum->curve.size() * PATH_BYTES_PER_POINT);
    // Points that the path leaves out still get an entry here, so entry i belongs to curve point
    // i.
    for (std::size_t i = 0; i < spectrum->curve.size(); ++i) {
      const auto& p = spectrum->curve[i];
      if (i > 0) readout += ';';
      append_fixed(readout, p.mag_db, 1);
      readout += ',';
      append_number(readout, y(p));
    }
  }
  // The three updates are returned even when empty, which clears an earlier drawing.
  return {{"tf-rta", "d", std::move(line)},
          {"tf-rta-peak", "d", std::move(peak_line)},
          {"tf-plot", "data-rta", std::move(readout)}};
}

std::string fill_label(std::size_t k) {
  // Cell 1 is 62.5 Hz and rounds away from zero to 63; cell 5 is 1000 Hz and becomes "1k".
  const float hz = std::round(FIRST_CELL_HZ * static_cast<float>(1u << k));
  return hz < 1000 ? number(hz) : number(hz / 1000) + "k";
}

vdom::Node fill_strip() {
  std::vector<vdom::Node> cells;
  for (std::size_t k = 0; k < FILL_CELLS; ++k)
    cells.push_back(
        vdom::el("div", {vdom::attr("class", "tf-fill-cell"), vdom::attr("id", fmt::format("tf-fill-{}", k))},
                 {vdom::el("span", {}, {vdom::text(fill_label(k))})}));
  return vdom::el("div", {vdom::attr("class", "tf-fill")}, std::move(cells));
}

}  // namespace ui::tf_plot
