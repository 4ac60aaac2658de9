#pragma once
// The spectrum panel's paths and read-out data, and the octave fill strip.
#include <array>
#include <optional>
#include <span>
#include <string>

#include "src/engine/tf/records.hpp"
#include "src/ui/tf_plot/update.hpp"
#include "vdom/node.hpp"

namespace ui::tf_plot {

inline constexpr std::size_t FILL_CELLS = 10;

struct Spectrum {
  std::span<const engine::tf::Point> curve;
  float top = 0;    // dB at the top edge
  float range = 0;  // dB from the top edge to the bottom edge
};

// The level drawn at the top of the spectrum panel: the loudest level raised to a whole
// 10 dB, shared by the panel's labels and its paths so the two always agree.
float spectrum_top(float db);

// "tf-rta" and "tf-rta-peak" paths and the "tf-plot" data-rta read-out text; all empty
// without a spectrum. The spectrum's runs are closed along the bottom edge for its fill; the
// peak hold is a line.
Updates rta_paths(std::optional<Spectrum> spectrum, std::optional<std::span<const engine::tf::Point>> peak);

// Label of fill cell k (0 ... 9): "31", "63", ... "1k" ... "16k".
std::string fill_label(std::size_t k);

// Ten cells "tf-fill-0" ... "tf-fill-9"; their fill comes later through a style property.
vdom::Node fill_strip();

}  // namespace ui::tf_plot
