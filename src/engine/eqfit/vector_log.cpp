#include "src/engine/eqfit/vector_log.hpp"

#include <immintrin.h>

#include <cmath>
#include <cstddef>

// glibc's libmvec: logf on four lanes (SSE, the x86-64 baseline), within a few ulp of logf.
extern "C" __m128 _ZGVbN4v_logf(__m128);

namespace engine::eqfit {

void log_all(std::span<float> values) {
  std::size_t i = 0;
  for (; i + 4 <= values.size(); i += 4)
    _mm_storeu_ps(values.data() + i, _ZGVbN4v_logf(_mm_loadu_ps(values.data() + i)));
  for (; i < values.size(); ++i) values[i] = std::log(values[i]);
}

}  // namespace engine::eqfit
