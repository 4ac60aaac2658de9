#pragma once
// The frequency-axis panels of the plots (20 Hz ... 20 kHz across a 1000 x 1000 drawing that is
// stretched to the panel) and the sound-level view built from them.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vdom/node.hpp"

namespace ui::tf_plot {

inline constexpr std::array<float, 10> GRID_FREQS = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};

// One horizontal grid line and its y label; position 0 (top) ... 1000 (bottom).
struct GridLabel {
  float position = 0;
  std::string text;
  bool zero = false;  // drawn as the zero line
  friend bool operator==(const GridLabel&, const GridLabel&) = default;
};

struct TfPanelProps {
  std::string_view kind{};  // "coh", "rta", "mag", "phase": the panel's class word
  std::string_view title{};
  std::vector<GridLabel> labels{};
  bool freq_labels = false;
  float shade_to = 0;                             // x of a shade from the left edge; 0 or less draws none
  std::vector<std::pair<float, float>> shades{};  // (low Hz, high Hz)
  std::optional<vdom::Node> overlay{};            // over the panel, outside the drawing
  vdom::Node children{};                          // inside the drawing, over the grid
};

// One panel with its grid, shades, labels, title and the cursor, ball and read-out elements
// the read-out script moves.
vdom::Node TfPanel(TfPanelProps props);

// "20", "500", "1k", "20k".
std::string freq_label_text(float hz);

struct SplViewProps {
  float z_db = 0, a_db = 0, c_db = 0, leq1_db = 0, leq2_db = 0;
  float z_max = 0, a_max = 0, c_max = 0, leq1_max = 0, leq2_max = 0;
  std::string leq1_label;
  std::string leq2_label;
  std::string unit;
  float rta_top = 0;
  float rta_bottom = 0;
  friend bool operator==(const SplViewProps&, const SplViewProps&) = default;
};

// Grid labels of the sound-level view's spectrum from its top and bottom levels: every 10 dB
// over a range up to 60 dB, else every 20 dB; none when either level is not finite.
std::vector<GridLabel> rta_labels(float top, float bottom);

// Five level cards, the spectrum panel and the spectrogram.
vdom::Node spl_view(const SplViewProps& props);

}  // namespace ui::tf_plot
