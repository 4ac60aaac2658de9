#pragma once
// The statistics the window's benchmarks report beside Google Benchmark's mean and median.
#include <algorithm>
#include <vector>

namespace window_bench {

inline double min_of(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace window_bench
