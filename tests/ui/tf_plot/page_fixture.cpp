// Feeds the plots' page test: `page_fixture script` prints the read-out script as the window
// evaluates it; `page_fixture updates` prints, one JSON line per frame, the updates the path
// builder makes for the fixture frames and for frames full of awkward values.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>

#include "src/ui/tf_plot/build_paths.hpp"
#include "src/ui/tf_plot/readout.hpp"
#include "tests/ui/tf_plot/fixtures.hpp"

namespace {

using namespace ui::tf_plot;

void print(const std::string& name, const PlotData& data) {
  std::cout << nlohmann::json{{"name", name}, {"updates", batch(build_paths(data).updates)}}.dump() << "\n";
}

// Not-a-number and infinite levels, frequencies of 0 and below, a NaN fill share.
void awkward() {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  auto live = plot_test::comb(1.5f, 0.5f, -10);
  for (std::size_t k = 0; k < live.size(); k += 7) live[k].mag_db = nan;
  for (std::size_t k = 3; k < live.size(); k += 11) live[k].mag_db = -inf;
  for (std::size_t k = 5; k < live.size(); k += 13) live[k].coherence = nan;
  live[0].freq = 0;
  live[1].freq = -3;
  live[2].freq = nan;
  auto stored = live;
  for (auto& p : stored) p.phase_deg = std::fmod(p.freq, 360.0f) - 180;
  const std::vector<float> ir = {0, -3, nan, -inf, -90, inf};
  const std::array<float, 10> fill = {nan, 0.5f, inf, -1};
  const std::vector<engine::tf::Arrival> arrivals = {{0, 0}, {1.5f, -6}, {nan, -9}, {2, nan}};
  PlotData d;
  d.current = Curve(live);
  d.threshold = 0.3f;
  d.fill = fill;
  d.ir = ir;
  d.arrivals = arrivals;
  d.reflect_amount = 0.7f;
  d.stored_curves = {{stored, 5, 0.2f}};
  d.spectrum = SpectrumCurve{live, nan};
  d.smoothing = 3;
  print("awkward", d);
  d.hovered = 1;
  d.spectrum = SpectrumCurve{live, -3};
  print("awkward hovered", d);
  print("empty", PlotData{});
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "script") {
    std::cout << readout_script();
    return 0;
  }
  if (mode == "updates") {
    for (auto& f : plot_test::frames()) print(f.name, f.data);
    awkward();
    return 0;
  }
  std::fprintf(stderr, "usage: page_fixture script|updates\n");
  return 2;
}
