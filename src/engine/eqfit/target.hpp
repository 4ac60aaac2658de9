#pragma once
// The curve the EQ fit works on: the seats of one source combined on the display grid.
#include <vector>

namespace engine::eqfit {

// Four lists with one entry per grid point.
struct Target {
  std::vector<float> freq;    // Hz, the grid
  std::vector<float> db;      // combined level with each seat's offset taken out
  std::vector<float> weight;  // confidence times seat agreement, smoothed, per seat given
  std::vector<float> spread;  // dB between the loudest and the quietest confident seat

  friend bool operator==(const Target&, const Target&) = default;
};

}  // namespace engine::eqfit
