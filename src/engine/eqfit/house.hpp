#pragma once
// The house curve the EQ fit aims at: a bass lift below 400 Hz and a falling top.
namespace engine::eqfit {

struct House {
  bool on = false;       // false: 0 dB everywhere
  float bass_db = 6.0f;  // the lift at the curve's 6 dB peak (63 ... 80 Hz)

  // The curve at `f` Hz: its cut part as tabled, its lift scaled to `bass_db`.
  float db_at(float f) const;

  friend bool operator==(const House&, const House&) = default;
};

}  // namespace engine::eqfit
