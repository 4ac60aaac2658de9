#include "src/engine/align/search.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "src/engine/tf/grid.hpp"

namespace engine::align {

namespace {

// The phase of every term turns by one sample's step per delay; it is set afresh from the
// exact angle this often, so rounding in the turning never adds up.
constexpr std::int64_t ANCHOR_EVERY = 256;

// The terms as one list per quantity, so the loop over them vectorises.
struct Lanes {
  std::vector<float> cross_re, cross_im, ph_re, ph_im, step_re, step_im, cur_re, cur_im, freq;
};

Lanes lanes_of(const Search& s, float fs) {
  const std::size_t n = s.terms.size();
  Lanes l;
  for (auto* v :
       {&l.cross_re, &l.cross_im, &l.ph_re, &l.ph_im, &l.step_re, &l.step_im, &l.cur_re, &l.cur_im, &l.freq})
    v->assign(n, 0.0f);
  for (std::size_t i = 0; i < s.terms.size(); ++i) {
    const Term& t = s.terms[i];
    l.cross_re[i] = t.cross.real();
    l.cross_im[i] = t.cross.imag();
    l.ph_re[i] = t.phasor.real();
    l.ph_im[i] = t.phasor.imag();
    l.freq[i] = t.freq;
    const double step = -2.0 * std::numbers::pi * static_cast<double>(t.freq) / static_cast<double>(fs);
    l.step_re[i] = static_cast<float>(std::cos(step));
    l.step_im[i] = static_cast<float>(std::sin(step));
  }
  return l;
}

// e^(i theta) with theta = -2 pi f (offset + d) / fs for every term; the angle is reduced in
// double precision, so the float sine and cosine see a small argument.
void anchor(Lanes& l, double offset, float fs, std::int64_t d) {
  constexpr double TWO_PI = 2.0 * std::numbers::pi;
  const double tau = (offset + static_cast<double>(d)) / static_cast<double>(fs);
  for (std::size_t i = 0; i < l.freq.size(); ++i) {
    const auto theta =
        static_cast<float>(std::remainder(-TWO_PI * static_cast<double>(l.freq[i]) * tau, TWO_PI));
    l.cur_re[i] = std::cos(theta);
    l.cur_im[i] = std::sin(theta);
  }
}

// The score at the current phases, then every phase turned on by one sample.
Score score_and_turn(Lanes& l, float weight) {
  // The lists never overlap; saying so lets the loop vectorise.
  const float* __restrict cross_re = l.cross_re.data();
  const float* __restrict cross_im = l.cross_im.data();
  const float* __restrict ph_re = l.ph_re.data();
  const float* __restrict ph_im = l.ph_im.data();
  const float* __restrict step_re = l.step_re.data();
  const float* __restrict step_im = l.step_im.data();
  float* __restrict cur_re = l.cur_re.data();
  float* __restrict cur_im = l.cur_im.data();
  const std::size_t n = l.freq.size();
  float rs = 0, prs = 0, pis = 0;
  // The sums may be taken in any order: at most 240 terms of like size.
#pragma omp simd reduction(+ : rs, prs, pis)
  for (std::size_t i = 0; i < n; ++i) {
    const float c = cur_re[i];
    const float s = cur_im[i];
    rs += cross_re[i] * c - cross_im[i] * s;
    prs += ph_re[i] * c - ph_im[i] * s;
    pis += ph_re[i] * s + ph_im[i] * c;
    cur_re[i] = c * step_re[i] - s * step_im[i];
    cur_im[i] = c * step_im[i] + s * step_re[i];
  }
  const float c = weight > 0 ? std::sqrt(prs * prs + pis * pis) / weight : 0.0f;
  return {rs, c};
}

}  // namespace

Search Search::make(std::span<const Pair> overlap, std::span<const Pair> confident) {
  const auto& f = tf::point_freq();
  Search s;
  // Index of each grid point's term, so an overlap point joins the confident point's term.
  std::array<std::ptrdiff_t, tf::GRID_POINTS> at;
  at.fill(-1);
  for (const Pair& p : confident) {
    const float mags = std::abs(p.a) * std::abs(p.b);
    if (!(mags > 0) || p.k >= tf::GRID_POINTS) continue;
    at[p.k] = static_cast<std::ptrdiff_t>(s.terms.size());
    s.terms.push_back({{}, f[p.k], p.w * std::conj(p.a) * p.b / mags});
    s.weight += p.w;
  }
  for (const Pair& p : overlap) {
    if (p.k >= tf::GRID_POINTS) continue;
    const std::complex<float> cross = p.w * std::conj(p.a) * p.b;
    if (at[p.k] >= 0) {
      s.terms[static_cast<std::size_t>(at[p.k])].cross = cross;
    } else {
      at[p.k] = static_cast<std::ptrdiff_t>(s.terms.size());
      s.terms.push_back({cross, f[p.k], {}});
    }
    s.energy += p.w * (std::norm(p.a) + std::norm(p.b));
  }
  return s;
}

std::vector<Score> Search::scores(double offset, float fs, std::int64_t from, std::int64_t to) const {
  std::vector<Score> out;
  if (from > to || !(fs > 0)) return out;
  out.reserve(static_cast<std::size_t>(to - from + 1));
  Lanes l = lanes_of(*this, fs);
  for (std::int64_t d = from; d <= to; ++d) {
    if ((d - from) % ANCHOR_EVERY == 0) anchor(l, offset, fs, d);
    out.push_back(score_and_turn(l, weight));
  }
  return out;
}

Score Search::score(double offset, float fs, std::int64_t d) const {
  const auto one = scores(offset, fs, d, d);
  return one.empty() ? Score{} : one.front();
}

}  // namespace engine::align
