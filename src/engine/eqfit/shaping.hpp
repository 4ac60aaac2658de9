#pragma once
// The five-band processor shaping of a strip: band gains split by four knee (crossover)
// frequencies. Written as a plain record; read through the tolerant form of shaping_file.hpp.
#include <array>
#include <complex>
#include <cstdint>

#include "src/kvn/kvn.hpp"

namespace engine::eqfit {

enum class ShapingModel { Galileo, Callisto };

constexpr auto kvn_enum(kvn::tag<ShapingModel>) {
  return kvn::enumeration<ShapingModel>("ShapingModel")
      .variant(ShapingModel::Galileo, "Galileo")
      .variant(ShapingModel::Callisto, "Callisto");
}

struct Shaping {
  bool on = false;
  ShapingModel model = ShapingModel::Galileo;
  std::array<float, 5> gain_db{};                              // lowest band first
  std::array<float, 4> hz{125.0f, 500.0f, 4000.0f, 20000.0f};  // ascending knees
  std::array<std::uint8_t, 4> slope_db{6, 6, 6, 6};            // dB per octave at each knee

  // The model's shaping with flat gains, its nominal knees and slopes, and `on` false.
  static Shaping nominal(ShapingModel model);

  // Holds the gains to -15 ... 12 dB and chains the model's knees a third of an octave
  // apart within 20 Hz ... 20 kHz, in ascending order.
  void clamp();

  // The modelled shaping at `f` Hz; unit at f <= 0 or when off.
  std::complex<float> response(float f) const;

  friend bool operator==(const Shaping&, const Shaping&) = default;
};

inline auto kvn_record(kvn::tag<Shaping>) {
  return kvn::record("Shaping", kvn::field("on", &Shaping::on), kvn::field("model", &Shaping::model),
                     kvn::field("gain_db", &Shaping::gain_db), kvn::field("hz", &Shaping::hz),
                     kvn::field("slope_db", &Shaping::slope_db));
}

// Reads the tolerant form (ShapingFile) and converts it.
bool kvn_read(kvn::tag<Shaping>, kvn::detail::Reader& r, Shaping& out);

}  // namespace engine::eqfit
