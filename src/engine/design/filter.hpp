#pragma once
// A strip's high- or low-pass filter.
#include <complex>
#include <cstdint>

#include "src/kvn/kvn.hpp"

namespace engine::design {

// The three Galileo kinds are fixed shapes of that processor family and ignore the slope.
enum class FilterKind { Butterworth, LinkwitzRiley, GalileoHp, GalileoLp, GalileoElliptic };

constexpr auto kvn_enum(kvn::tag<FilterKind>) {
  return kvn::enumeration<FilterKind>("FilterKind")
      .variant(FilterKind::Butterworth, "Butterworth")
      .variant(FilterKind::LinkwitzRiley, "LinkwitzRiley")
      .variant(FilterKind::GalileoHp, "GalileoHp")
      .variant(FilterKind::GalileoLp, "GalileoLp")
      .variant(FilterKind::GalileoElliptic, "GalileoElliptic");
}

// Reads the names above and the older `Galileo`, which stands for GalileoHp.
bool kvn_read(kvn::tag<FilterKind>, kvn::detail::Reader& r, FilterKind& out);

struct Filter {
  bool on = false;
  FilterKind kind = FilterKind::LinkwitzRiley;
  std::uint8_t slope_db = 24;  // dB per octave, 6 per order
  float hz = 100.0f;           // corner

  // The filter at `f` Hz as the strip's high-pass (`low_pass` false) or low-pass; unit at f <= 0,
  // when off, or when hz is no positive number.
  std::complex<float> response(bool low_pass, float f) const;

  friend bool operator==(const Filter&, const Filter&) = default;
};

inline auto kvn_record(kvn::tag<Filter>) {
  return kvn::record("Filter", kvn::field("on", &Filter::on), kvn::field("kind", &Filter::kind),
                     kvn::field("slope_db", &Filter::slope_db), kvn::field("hz", &Filter::hz));
}

}  // namespace engine::design
