#pragma once
// Natural logarithms of many values at once, by the C library's vector form of logf: the band
// rows of the fit take hundreds of thousands of logarithms per fit.
#include <span>

namespace engine::eqfit {

// values[i] = ln(values[i]) for every value.
void log_all(std::span<float> values);

}  // namespace engine::eqfit
