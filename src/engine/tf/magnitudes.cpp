#include "src/engine/tf/magnitude.hpp"

#include <type_traits>

namespace engine::tf {
namespace {

// The finite case for all, then the few NaN results (an infinite part beside a NaN, where
// hypotf says infinity) redone one by one.
template <class Value>
void magnitudes_of(const Value* v, std::span<float> out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::complex<float> z = [&] {
      if constexpr (std::is_same_v<Value, GridValue>)
        return v[i].h;
      else
        return v[i];
    }();
    const double re = z.real();
    const double im = z.imag();
    out[i] = static_cast<float>(std::sqrt(re * re + im * im));
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (std::isnan(out[i])) {
      if constexpr (std::is_same_v<Value, GridValue>)
        out[i] = magnitude(v[i].h);
      else
        out[i] = magnitude(v[i]);
    }
  }
}

}  // namespace

void magnitudes(std::span<const std::complex<float>> z, std::span<float> out) { magnitudes_of(z.data(), out); }

void magnitudes(std::span<const GridValue> v, std::span<float> out) { magnitudes_of(v.data(), out); }

}  // namespace engine::tf
