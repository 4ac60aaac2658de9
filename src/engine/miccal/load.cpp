#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "src/engine/miccal/folder.hpp"
#include "src/engine/miccal/miccal.hpp"
#include "src/engine/tf/grid.hpp"
#include "src/logging/logging.hpp"

namespace engine::miccal {
namespace {

const logging::Module log{"engine::miccal"};

// Linear in the logarithm of frequency between the pairs, flat beyond both ends.
float at(const Calibration& cal, float g) {
  if (g <= cal.front().first) return cal.front().second;
  if (g >= cal.back().first) return cal.back().second;
  const auto j = static_cast<std::size_t>(
      std::upper_bound(cal.begin(), cal.end(), g, [](float v, const auto& p) { return v < p.first; }) -
      cal.begin());
  const auto [fi, di] = cal[j - 1];
  const auto [fj, dj] = cal[j];
  return di + std::log(g / fi) * (dj - di) / std::log(fj / fi);
}

}  // namespace

std::vector<float> load(std::string_view reference) {
  if (reference.empty()) return {};
  std::filesystem::path path;
  if (reference.starts_with('/')) {
    path = std::string(reference);
  } else {
    // Only plain names of the library: nothing that climbs out of it or hides in it.
    if (reference.find_first_of("/\\") != std::string_view::npos || reference.starts_with('.')) return {};
    const auto folder = library_folder();
    if (!folder) return {};
    path = *folder / std::string(reference);
  }
  const auto text = read_small(path);
  const auto cal = text ? parse(*text) : std::unexpected(text.error());
  if (!cal) {
    log.warn(fmt::format("mic calibration not loaded: {}", cal.error()), {{"pick", reference}});
    return {};
  }
  std::vector<float> grid;
  grid.reserve(tf::GRID_POINTS);
  for (const float g : tf::point_freq()) grid.push_back(at(*cal, g));
  return grid;
}

}  // namespace engine::miccal
