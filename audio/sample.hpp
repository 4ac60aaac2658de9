#pragma once
// One sample to and from a 32-bit float, for each PCM format. Reading follows the
// capture rules (integer scaled by its full-scale power of two, unsigned by
// flipping the top bit, non-finite floats become 0); writing truncates and limits
// to the format's range. Inline, since they run once per sample in callbacks.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "audio/format.hpp"

namespace audio::sample {

namespace detail {

template <class T>
inline T load(const std::byte* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
inline void store(std::byte* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// trunc(s × scale) limited to [lo, hi] (whole numbers), computed in double so 32-bit
// ranges are exact; a NaN gives 0. Limiting first and then converting, which truncates,
// gives the same and needs no library call.
inline std::int64_t limited(float s, double scale, double lo, double hi) {
  const double v = double(s) * scale;
  if (!(v == v)) return 0;
  return std::int64_t(v < lo ? lo : (v > hi ? hi : v));
}

// The same for formats of up to 24 bits, in single precision: their limits are whole
// floats and s × scale (a power of two) is exact, so the result equals the double one.
// Written as selects, not an early return, so that conversion loops vectorise.
inline std::int32_t limited_narrow(float s, float scale, float lo, float hi) {
  float v = s * scale;
  v = v == v ? v : 0.0f;
  v = v < lo ? lo : v;
  v = v > hi ? hi : v;
  return std::int32_t(v);
}

// A non-finite float becomes 0 without a branch (its exponent is all ones), so that
// conversion loops stay straight.
inline float finite_or_zero(float v) {
  const auto bits = std::bit_cast<std::uint32_t>(v);
  const std::uint32_t keep = (bits & 0x7f800000u) == 0x7f800000u ? 0u : ~0u;
  return std::bit_cast<float>(bits & keep);
}

// limited_narrow over n samples. The compiler's own vectors would make each limit a bitwise
// select; SSE2's minimum and maximum give the same values at a third of the work.
inline void limited_narrow_block(const float* in, std::int32_t* out, std::size_t n, float scale, float lo,
                                 float hi) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128 s = _mm_set1_ps(scale), low = _mm_set1_ps(lo), high = _mm_set1_ps(hi);
  for (; i + 4 <= n; i += 4) {
    __m128 v = _mm_mul_ps(_mm_loadu_ps(in + i), s);
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v));  // a NaN becomes 0
    v = _mm_min_ps(_mm_max_ps(v, low), high);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_cvttps_epi32(v));
  }
#endif
  for (; i < n; ++i) out[i] = limited_narrow(in[i], scale, lo, hi);
}

inline std::int64_t limited64(float s) {
  const double v = double(s) * 0x1p63;
  if (!(v == v)) return 0;
  if (v >= 0x1p63) return INT64_MAX;
  if (v <= -0x1p63) return INT64_MIN;
  return std::int64_t(v);
}

}  // namespace detail

// The formats of up to 24 bits: how a float becomes the stored whole number. It is
// trunc(s × scale) limited to [lo, hi], plus `offset` for the unsigned ones, in `Stored`.
template <SampleFormat F>
struct Narrow {
  static constexpr bool is = false;
};
template <class S, int Bits, bool Unsigned>
struct NarrowOf {
  static constexpr bool is = true;
  using Stored = S;
  static constexpr float scale = float(1 << (Bits - 1));
  static constexpr float lo = -scale, hi = scale - 1;
  static constexpr std::int32_t offset = Unsigned ? std::int32_t(1) << (Bits - 1) : 0;
};
template <>
struct Narrow<SampleFormat::I8> : NarrowOf<std::int8_t, 8, false> {};
template <>
struct Narrow<SampleFormat::U8> : NarrowOf<std::uint8_t, 8, true> {};
template <>
struct Narrow<SampleFormat::I16> : NarrowOf<std::int16_t, 16, false> {};
template <>
struct Narrow<SampleFormat::U16> : NarrowOf<std::uint16_t, 16, true> {};
template <>
struct Narrow<SampleFormat::I24> : NarrowOf<std::int32_t, 24, false> {};
template <>
struct Narrow<SampleFormat::U24> : NarrowOf<std::uint32_t, 24, true> {};

template <SampleFormat F>
inline float read(const std::byte* p) {
  using namespace detail;
  if constexpr (F == SampleFormat::I8)
    return float(load<std::int8_t>(p)) * 0x1p-7f;
  else if constexpr (F == SampleFormat::I16)
    return float(load<std::int16_t>(p)) * 0x1p-15f;
  else if constexpr (F == SampleFormat::I24)
    return float(load<std::int32_t>(p)) * 0x1p-23f;
  else if constexpr (F == SampleFormat::I32)
    return float(load<std::int32_t>(p)) * 0x1p-31f;
  else if constexpr (F == SampleFormat::I64)
    return float(load<std::int64_t>(p)) * 0x1p-63f;
  else if constexpr (F == SampleFormat::U8)
    return float(std::int8_t(load<std::uint8_t>(p) ^ 0x80u)) * 0x1p-7f;
  else if constexpr (F == SampleFormat::U16)
    return float(std::int16_t(load<std::uint16_t>(p) ^ 0x8000u)) * 0x1p-15f;
  else if constexpr (F == SampleFormat::U24)
    return float(std::int32_t(load<std::uint32_t>(p)) - 0x800000) * 0x1p-23f;
  else if constexpr (F == SampleFormat::U32)
    return float(std::int32_t(load<std::uint32_t>(p) ^ 0x80000000u)) * 0x1p-31f;
  else if constexpr (F == SampleFormat::U64)
    return float(std::int64_t(load<std::uint64_t>(p) ^ 0x8000000000000000ull)) * 0x1p-63f;
  else if constexpr (F == SampleFormat::F32)
    return finite_or_zero(load<float>(p));
  else if constexpr (F == SampleFormat::F64)
    return finite_or_zero(float(load<double>(p)));
  else
    static_assert(F == SampleFormat::F32, "not a PCM format");
}

template <SampleFormat F>
inline void write(std::byte* p, float s) {
  using namespace detail;
  if constexpr (Narrow<F>::is) {
    using N = Narrow<F>;
    store(p, typename N::Stored(limited_narrow(s, N::scale, N::lo, N::hi) + N::offset));
  } else if constexpr (F == SampleFormat::I32)
    store(p, std::int32_t(limited(s, 0x1p31, -0x1p31, 0x1p31 - 1)));
  else if constexpr (F == SampleFormat::I64)
    store(p, limited64(s));
  else if constexpr (F == SampleFormat::U32)
    store(p, std::uint32_t(std::int64_t(limited(s, 0x1p31, -0x1p31, 0x1p31 - 1)) + 0x80000000ll));
  else if constexpr (F == SampleFormat::U64)
    store(p, std::uint64_t(limited64(s)) + 0x8000000000000000ull);
  else if constexpr (F == SampleFormat::F32)
    store(p, s);
  else if constexpr (F == SampleFormat::F64)
    store(p, double(s));
  else
    static_assert(F == SampleFormat::F32, "not a PCM format");
}

// Calls f.template operator()<F>() for the PCM format given at run time; false for
// the DSD formats, which have no conversion.
template <class Fn>
inline bool dispatch(SampleFormat f, Fn&& fn) {
  switch (f) {
    case SampleFormat::I8:
      fn.template operator()<SampleFormat::I8>();
      return true;
    case SampleFormat::I16:
      fn.template operator()<SampleFormat::I16>();
      return true;
    case SampleFormat::I24:
      fn.template operator()<SampleFormat::I24>();
      return true;
    case SampleFormat::I32:
      fn.template operator()<SampleFormat::I32>();
      return true;
    case SampleFormat::I64:
      fn.template operator()<SampleFormat::I64>();
      return true;
    case SampleFormat::U8:
      fn.template operator()<SampleFormat::U8>();
      return true;
    case SampleFormat::U16:
      fn.template operator()<SampleFormat::U16>();
      return true;
    case SampleFormat::U24:
      fn.template operator()<SampleFormat::U24>();
      return true;
    case SampleFormat::U32:
      fn.template operator()<SampleFormat::U32>();
      return true;
    case SampleFormat::U64:
      fn.template operator()<SampleFormat::U64>();
      return true;
    case SampleFormat::F32:
      fn.template operator()<SampleFormat::F32>();
      return true;
    case SampleFormat::F64:
      fn.template operator()<SampleFormat::F64>();
      return true;
    default:
      return false;
  }
}

}  // namespace audio::sample
