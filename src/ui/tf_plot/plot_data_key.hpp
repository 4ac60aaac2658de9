#pragma once
// The exact content of one call's plot data as bytes: equal keys draw equal updates, so a pass
// that finds the key of its last drawing can keep that drawing instead of building it again.
#include <cstddef>
#include <vector>

#include "src/ui/tf_plot/build_paths.hpp"

namespace ui::tf_plot {

// Every field with its presence and length, numbers bit for bit (a NaN matches only itself).
std::vector<std::byte> plot_data_key(const PlotData& data);

}  // namespace ui::tf_plot
