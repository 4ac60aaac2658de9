/*
 * Computes air loss in two stages: air_absorption works out what depends on temperature and
 * humidity alone, and absorption_db_per_m evaluates one frequency from those constants, so a sweep
 * over many frequencies pays for the first stage once. sound_speed_m_per_ms uses neither stage.
 */
#include "src/ui/main_window/design_views/air_absorption.hpp"

#include <algorithm>
#include <cmath>

namespace ui::main_window {

namespace {

constexpr double ZERO_CELSIUS_K = 273.15;
constexpr double REFERENCE_K = 293.15;
constexpr double TRIPLE_POINT_K = 273.16;

}  // namespace

AirAbsorption air_absorption(float temperature_c, float humidity_pct) {
  const double t = std::clamp(static_cast<double>(temperature_c), -20.0, 50.0);
  AirAbsorption air;
  air.tk = t + ZERO_CELSIUS_K;
  air.tr = air.tk / REFERENCE_K;
  // A ratio to the reference pressure, so h is the share of water vapour in percent: 20 °C gives
  // about 0.0231, and 50 % humidity then gives h of about 1.15.
  const double psat = std::pow(10.0, -6.8346 * std::pow(TRIPLE_POINT_K / air.tk, 1.261) + 4.6151);
  const double h = psat * std::clamp(static_cast<double>(humidity_pct), 0.0, 100.0);
  air.fr_o = 24.0 + 40400.0 * h * (0.02 + h) / (0.391 + h);
  air.fr_n = std::pow(air.tr, -0.5) * (9.0 + 280.0 * h * std::exp(-4.17 * (std::pow(air.tr, -1.0 / 3.0) - 1.0)));
  return air;
}

float absorption_db_per_m(const AirAbsorption& air, float hz) {
  const double f2 = static_cast<double>(hz) * hz;
  const double oxygen = 0.01275 * std::exp(-2239.1 / air.tk) / (air.fr_o + f2 / air.fr_o);
  const double nitrogen = 0.1068 * std::exp(-3352.0 / air.tk) / (air.fr_n + f2 / air.fr_n);
  return static_cast<float>(8.686 * f2 *
                            (1.84e-11 * std::sqrt(air.tr) + std::pow(air.tr, -2.5) * (oxygen + nitrogen)));
}

float sound_speed_m_per_ms(float temperature_c) { return (331.3f + 0.606f * temperature_c) / 1000.0f; }

}  // namespace ui::main_window
