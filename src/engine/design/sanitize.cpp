/*
 * Forces a strip's values into fixed ranges after they may have come from anywhere.
 * Source::sanitize works through the strip in place, handing bands and zones to the helpers above
 * it. Lists are shortened before their elements are visited, so an oversized list costs no extra
 * work. Numbers that are not finite get a default, while finite ones move to the nearest limit.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "src/engine/design/source.hpp"

namespace engine::design {

namespace {

constexpr std::size_t longest_list = 64;

// `v` held to lo ... hi, or `otherwise` when it is not finite.
float finite_in(float v, float lo, float hi, float otherwise) {
  // The finite test comes first because std::clamp would let a NaN through; infinity also takes
  // `otherwise`, not the nearer limit.
  return std::isfinite(v) ? std::clamp(v, lo, hi) : otherwise;
}

template <class T>
void cut_list(std::vector<T>& list) {
  if (list.size() > longest_list) list.resize(longest_list);
}

void sanitize_band(eqfit::Band& b) {
  // One bad number resets the whole band and switches it off, so no half-valid band stays active.
  if (!std::isfinite(b.hz) || !std::isfinite(b.gain_db) || !std::isfinite(b.q))
    b = {1000.0f, 0.0f, 0.7f, false, eqfit::BandKind::Peak};
  b.hz = std::clamp(b.hz, 20.0f, 20000.0f);
  b.gain_db = std::clamp(b.gain_db, -15.0f, 12.0f);
  b.q = std::clamp(b.q, 0.3f, 20.0f);
}

void sanitize_bands(std::vector<eqfit::Band>& bands) {
  cut_list(bands);
  for (eqfit::Band& b : bands) sanitize_band(b);
}

void sanitize_zone(Zone& z) {
  cut_name(z.position);
  sanitize_bands(z.bands);
  z.air.strength_pct = finite_in(z.air.strength_pct, 0.0f, 100.0f, 100.0f);
  // No distance is a valid state and stays; a non-finite one becomes none.
  if (z.air.distance_m) {
    if (std::isfinite(*z.air.distance_m))
      z.air.distance_m = std::clamp(*z.air.distance_m, 0.0f, 1000.0f);
    else
      z.air.distance_m.reset();
  }
  sanitize_band(z.air.band);
}

}  // namespace

void cut_name(std::string& text) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx; other bytes start a character.
    const bool starts_char = (static_cast<unsigned char>(text[i]) & 0xc0) != 0x80;
    // True at the start of character 121, so the cut never splits one: 121 two-byte characters are
    // cut at byte 240.
    if (starts_char && chars++ == longest_name) {
      text.resize(i);
      // A huge name's storage would otherwise travel on with the cut one.
      text.shrink_to_fit();
      return;
    }
  }
}

void Source::sanitize() {
  cut_name(name);
  gain_db = finite_in(gain_db, -60.0f, 60.0f, 0.0f);
  delay_ms = finite_in(delay_ms, 0.0f, 1000.0f, 0.0f);
  for (Filter* f : {&hp, &lp}) f->hz = finite_in(f->hz, 10.0f, 24000.0f, 1000.0f);

  const auto finite = [](float v) { return std::isfinite(v); };
  // Tested before clamp() so that a non-finite gain or knee resets the shaping as a whole.
  if (!std::all_of(shaping.gain_db.begin(), shaping.gain_db.end(), finite) ||
      !std::all_of(shaping.hz.begin(), shaping.hz.end(), finite))
    shaping = eqfit::Shaping{};
  shaping.clamp();

  sanitize_bands(bands);
  cut_list(zones);
  for (Zone& z : zones) sanitize_zone(z);
  split_hz = finite_in(split_hz, 20.0f, 20000.0f, 1000.0f);
  cut_list(routes);
  for (Route& r : routes) cut_name(r.zone);
  reflect_trust = finite_in(reflect_trust, 0.0f, 1.0f, 1.0f);
}

}  // namespace engine::design
