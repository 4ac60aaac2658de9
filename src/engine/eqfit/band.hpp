#pragma once
// One parametric EQ section, shared by the design, the fit, the exports and the window.
#include <complex>

#include "src/kvn/kvn.hpp"

namespace engine::eqfit {

enum class BandKind { Peak, LowShelf, HighShelf };

constexpr auto kvn_enum(kvn::tag<BandKind>) {
  return kvn::enumeration<BandKind>("BandKind")
      .variant(BandKind::Peak, "Peak")
      .variant(BandKind::LowShelf, "LowShelf")
      .variant(BandKind::HighShelf, "HighShelf");
}

struct Band {
  float hz = 1000.0f;  // centre or corner frequency
  float gain_db = 0.0f;
  float q = 0.7f;  // in the band formulas' convention; exports convert it
  bool on = true;
  BandKind kind = BandKind::Peak;

  // The analog prototype at `f` Hz; unit at f <= 0, when off, or when hz or q is no positive number.
  std::complex<float> response(float f) const;

  friend bool operator==(const Band&, const Band&) = default;
};

// Older texts hold bands of only frequency, gain and Q: an active peak.
inline auto kvn_record(kvn::tag<Band>) {
  return kvn::record("Band", kvn::field("hz", &Band::hz), kvn::field("gain_db", &Band::gain_db),
                     kvn::field("q", &Band::q), kvn::field("on", &Band::on).when_missing(true),
                     kvn::field("kind", &Band::kind).when_missing(BandKind::Peak));
}

}  // namespace engine::eqfit
