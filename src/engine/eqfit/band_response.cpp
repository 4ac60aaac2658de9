// Parametric sections as the Audio EQ Cookbook's analog prototypes, evaluated at s = j f / hz.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "src/engine/eqfit/band.hpp"
#include "src/engine/eqfit/band_row.hpp"
#include "src/engine/eqfit/complex_math.hpp"
#include "src/engine/eqfit/vector_log.hpp"

namespace engine::eqfit {

namespace {

bool valid(float v) { return std::isfinite(v) && v > 0.0f; }

// 10 / ln 10: a level in dB from the natural logarithm of a power ratio.
constexpr float DB_PER_NEPER_POWER = 4.3429448f;

// A section's coefficients at s = j x, x = f / hz: H = scale * num / den with
// num = (n0 - n2 x^2) + j n1 x and den = (d0 - d2 x^2) + j d1 x. Nothing where the response is unit.
struct Section {
  float hz;
  float n0, n1, n2;
  float d0, d1, d2;
  float scale;
};

std::optional<Section> section_of(const Band& b) {
  if (!b.on || !valid(b.hz) || !valid(b.q)) return std::nullopt;
  const float a =
      std::isnan(b.gain_db) ? 1.0f : std::pow(10.0f, std::clamp(b.gain_db, -60.0f, 60.0f) / 40.0f);
  const float q = b.q;
  switch (b.kind) {
    case BandKind::Peak:
      // (s^2 + s A / Q + 1) / (s^2 + s / (A Q) + 1)
      return Section{b.hz, 1.0f, a / q, 1.0f, 1.0f, 1.0f / (a * q), 1.0f, 1.0f};
    case BandKind::LowShelf: {
      // A (s^2 + s sqrt(A) / Q + A) / (A s^2 + s sqrt(A) / Q + 1)
      const float mid = std::sqrt(a) / q;
      return Section{b.hz, a, mid, 1.0f, 1.0f, mid, a, a};
    }
    case BandKind::HighShelf:
      break;
  }
  // A (A s^2 + s sqrt(A) / Q + 1) / (s^2 + s sqrt(A) / Q + A)
  const float mid = std::sqrt(a) / q;
  return Section{b.hz, 1.0f, mid, a, a, mid, 1.0f, a};
}

struct Ratio {
  Cf num;
  Cf den;
};

Ratio ratio(const Section& s, float f) {
  const float x = f / s.hz;
  const float x2 = x * x;  // s^2 = -x^2
  return {{s.n0 - s.n2 * x2, s.n1 * x}, {s.d0 - s.d2 * x2, s.d1 * x}};
}

// |H|^2 in dB from the magnitudes, without forming the quotient.
float section_db(const Section& s, float f) {
  if (!(f > 0.0f)) return 0.0f;
  const Ratio r = ratio(s, f);
  const float num = r.num.real() * r.num.real() + r.num.imag() * r.num.imag();
  const float den = r.den.real() * r.den.real() + r.den.imag() * r.den.imag();
  const float power = s.scale * s.scale * (num / den);
  if (!std::isfinite(power)) return level_db(s.scale * divide(r.num, r.den));
  return DB_PER_NEPER_POWER * std::log(std::max(power, 1e-18f));
}

}  // namespace

std::complex<float> Band::response(float f) const {
  const auto s = section_of(*this);
  if (!s || !(f > 0.0f)) return {1.0f, 0.0f};
  const Ratio r = ratio(*s, f);
  return s->scale * divide(r.num, r.den);
}

float band_db(const Band& band, float f) {
  const auto s = section_of(band);
  return s ? section_db(*s, f) : 0.0f;
}

void band_row(const Band& band, std::span<const float> freqs, std::span<float> row) {
  const std::size_t n = std::min(freqs.size(), row.size());
  const auto s = section_of(band);
  if (!s) {
    std::fill_n(row.begin(), n, 0.0f);
    return;
  }
  // This runs for every trial move of the fit: the powers first (a loop the compiler
  // vectorises), then their logarithms four at a time.
  const Section c = *s;
  const float scale2 = c.scale * c.scale;
  const float* f = freqs.data();
  float* out = row.data();
  int odd = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const float x = f[j] / c.hz;
    const float x2 = x * x;
    const float nr = c.n0 - c.n2 * x2;
    const float ni = c.n1 * x;
    const float dr = c.d0 - c.d2 * x2;
    const float di = c.d1 * x;
    const float power = scale2 * ((nr * nr + ni * ni) / (dr * dr + di * di));
    out[j] = power > 1e-18f ? power : 1e-18f;
    odd += !(f[j] > 0.0f) | !(power <= std::numeric_limits<float>::max());
  }
  if (odd != 0) {
    // A frequency at or below 0, or a power no float holds: one point at a time.
    for (std::size_t j = 0; j < n; ++j) row[j] = section_db(*s, freqs[j]);
    return;
  }
  log_all(row.first(n));
  for (std::size_t j = 0; j < n; ++j) out[j] *= DB_PER_NEPER_POWER;
}

}  // namespace engine::eqfit
