#include "src/engine/generator/pink.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace engine::generator {
namespace {

using u32x4 = std::uint32_t __attribute__((vector_size(16)));
using i32x4 = std::int32_t __attribute__((vector_size(16)));
using f32x4 = float __attribute__((vector_size(16)));

constexpr std::uint32_t xorshift(std::uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// Each of the four runs makes a quarter of the block.
constexpr std::size_t run = PinkNoise::block / 4;

// `run` steps of the xorshift at once. The xorshift is linear over the bits of its state, so
// the steps of a state are the XOR of the steps of each of its bytes, looked up.
struct Jump {
  std::array<std::array<std::uint32_t, 256>, 4> of_byte{};
  constexpr Jump() {
    for (std::uint32_t b = 0; b < 4; ++b)
      for (std::uint32_t v = 0; v < 256; ++v) {
        std::uint32_t x = v << (8 * b);
        for (std::size_t i = 0; i < run; ++i) x = xorshift(x);
        of_byte[b][v] = x;
      }
  }
  std::uint32_t operator()(std::uint32_t x) const {
    return of_byte[0][x & 0xFF] ^ of_byte[1][(x >> 8) & 0xFF] ^ of_byte[2][(x >> 16) & 0xFF] ^
           of_byte[3][x >> 24];
  }
};
constexpr Jump jump;

// The filter's poles p and inputs k, and the white noise's own share.
constexpr double pole[3] = {0.99765, 0.96300, 0.57000};
constexpr double feed[3] = {0.0990460, 0.2965164, 1.0526913};
constexpr double direct = 0.1848;

constexpr double power(double x, int n) {
  double r = 1.0;
  for (int i = 0; i < n; ++i) r *= x;
  return r;
}

// Four samples y1…y4 from the poles b before them and the white samples w1…w4:
//   y_j = Σ_p pole_p^j·b_p + Σ_{i≤j} h_{j−i}·w_i,  h_0 = Σ_p feed_p + direct,  h_m = Σ_p pole_p^m·feed_p;
//   b_p after them = pole_p^4·b_p + Σ_i pole_p^(4−i)·feed_p·w_i.
struct Step {
  float from_pole[3][4]{};    // lane j: pole_p^(j+1)
  float from_white[4][4]{};   // lane j: h_(j−i) for w_(i+1), 0 before it
  float carry[4]{};           // lane p: pole_p^4
  float carry_white[4][4]{};  // lane p: pole_p^(3−i)·feed_p for w_(i+1)
  constexpr Step() {
    double h[4]{};
    for (int m = 0; m < 4; ++m)
      for (int p = 0; p < 3; ++p) h[m] += power(pole[p], m) * feed[p];
    h[0] += direct;
    for (int j = 0; j < 4; ++j) {
      for (int p = 0; p < 3; ++p) from_pole[p][j] = float(power(pole[p], j + 1));
      for (int i = 0; i <= j; ++i) from_white[i][j] = float(h[j - i]);
    }
    for (int p = 0; p < 3; ++p) {
      carry[p] = float(power(pole[p], 4));
      for (int i = 0; i < 4; ++i) carry_white[i][p] = float(power(pole[p], 3 - i) * feed[p]);
    }
  }
};
constexpr Step step;

f32x4 lanes(const float (&v)[4]) {
  f32x4 r;
  std::memcpy(&r, v, sizeof r);
  return r;
}

// One block of filtered noise into `out`.
void make_block(PinkNoise& g, float* out) {
  u32x4 x = {g.state, 0, 0, 0};
  x[1] = jump(x[0]);
  x[2] = jump(x[1]);
  x[3] = jump(x[2]);
  // white[i][r]: sample r·run + i, as 2·(x / 2^32) − 1.
  f32x4 white[run];
  for (std::size_t i = 0; i < run; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    white[i] = __builtin_convertvector(i32x4(x ^ 0x80000000u), f32x4) * 0x1p-31f;
  }
  g.state = x[3];
  const f32x4 p0 = lanes(step.from_pole[0]), p1 = lanes(step.from_pole[1]), p2 = lanes(step.from_pole[2]);
  const f32x4 h1 = lanes(step.from_white[0]), h2 = lanes(step.from_white[1]), h3 = lanes(step.from_white[2]),
              h4 = lanes(step.from_white[3]);
  const f32x4 carry = lanes(step.carry), k1 = lanes(step.carry_white[0]), k2 = lanes(step.carry_white[1]),
              k3 = lanes(step.carry_white[2]), k4 = lanes(step.carry_white[3]);
  f32x4 b;
  std::memcpy(&b, g.poles.data(), sizeof b);
  for (std::size_t at = 0; at < PinkNoise::block; at += 4) {
    const std::size_t r = at / run, i = at % run;
    const float w1 = white[i][r], w2 = white[i + 1][r], w3 = white[i + 2][r], w4 = white[i + 3][r];
    const f32x4 y = (b[0] * p0 + b[1] * p1) + (b[2] * p2 + w1 * h1) + ((w2 * h2 + w3 * h3) + w4 * h4);
    b = carry * b + ((w1 * k1 + w2 * k2) + (w3 * k3 + w4 * k4));
    std::memcpy(out + at, &y, sizeof y);
  }
  std::memcpy(g.poles.data(), &b, sizeof b);
}

}  // namespace

void PinkNoise::render(float* out, std::size_t n, float scale) {
  float* const start = out;
  const std::size_t total = n;
  const std::size_t first = std::min(n, block - ahead_at);
  std::copy_n(ahead.data() + ahead_at, first, out);
  ahead_at += first, out += first, n -= first;
  for (; n >= block; out += block, n -= block) make_block(*this, out);
  if (n > 0) {
    make_block(*this, ahead.data());
    std::copy_n(ahead.data(), n, out);
    ahead_at = n;
  }
  // A pass of its own, in vector minima and maxima where there are: the compiler's own
  // vectors would select bit by bit. The samples are finite, so both give the same.
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128 by = _mm_set1_ps(scale), lo = _mm_set1_ps(-1.0f), hi = _mm_set1_ps(1.0f);
  for (; i + 4 <= total; i += 4)
    _mm_storeu_ps(start + i, _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(start + i), by), lo), hi));
#endif
  for (; i < total; ++i) start[i] = std::min(std::max(start[i] * scale, -1.0f), 1.0f);
}

}  // namespace engine::generator
