/*
 * Reads the curve from a table of third-octave points and scales only its lift.
 */
#include "src/engine/eqfit/house.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace engine::eqfit {

namespace {

struct Row {
  float hz;
  float db;
};

// Third-octave points of the curve, part of its definition.
constexpr std::array<Row, 31> table{{
    {20, 0},       {25, 1},        {31.5, 3},    {40, 4.5},    {50, 5.5},    {63, 6},      {80, 6},
    {100, 5.5},    {125, 4.3},     {160, 2.6},   {200, 1.3},   {250, 0.5},   {315, 0.1},   {400, 0},
    {500, 0},      {630, 0},       {800, 0},     {1000, 0},    {1250, 0},    {1600, 0},    {2000, -0.3},
    {2500, -0.65}, {3150, -1.05},  {4000, -1.6}, {5000, -2.3}, {6300, -3.1}, {8000, -4.1}, {10000, -5.5},
    {12500, -8.7}, {16000, -13.4}, {20000, -17},
}};

float table_db(float f) {
  // This test, which also catches NaN, and the next keep the search inside the table; outside it
  // the end values hold.
  if (!(f > table.front().hz)) return 0.0f;
  if (f >= table.back().hz) return table.back().db;
  std::size_t i = 0;
  while (!(f < table[i + 1].hz)) ++i;
  const Row lo = table[i];
  const Row hi = table[i + 1];
  // Linear in dB over log frequency: 22.36 Hz lies midway between 20 and 25 and gives 0.5 dB.
  return lo.db + (hi.db - lo.db) * std::log(f / lo.hz) / std::log(hi.hz / lo.hz);
}

}  // namespace

float House::db_at(float f) const {
  if (!on) return 0.0f;
  const float d = table_db(f);
  // With bass_db = 3 the 6 dB at 63 Hz becomes 3, while -0.3 at 2000 Hz stays.
  return std::min(d, 0.0f) + bass_db * std::max(d, 0.0f) / 6.0f;
}

}  // namespace engine::eqfit
