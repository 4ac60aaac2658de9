#pragma once
// Sound absorbed by the air (ISO 9613-1 at the reference pressure) and the speed of sound, for
// the high-frequency band that gives a zone back what its throw loses.
namespace ui::main_window {

// The absorption constants of one temperature and humidity, in double precision.
struct AirAbsorption {
  double tk = 0.0;    // air temperature, K
  double tr = 0.0;    // tk over the reference 293.15 K
  double fr_o = 0.0;  // oxygen relaxation frequency, Hz
  double fr_n = 0.0;  // nitrogen relaxation frequency, Hz
};

// Temperature held to -20..50 °C, humidity to 0..100 %.
AirAbsorption air_absorption(float temperature_c, float humidity_pct);

// Attenuation in dB per metre at `hz`.
float absorption_db_per_m(const AirAbsorption& air, float hz);

// Metres per millisecond at `temperature_c`, unclamped.
float sound_speed_m_per_ms(float temperature_c);

}  // namespace ui::main_window
