#pragma once
// The loops over every bin that run for each frame of every layer are compiled twice on
// x86-64, for AVX2 and for the baseline, and the loader picks the one the processor runs.
// AVX2 alone, without FMA: each result is the same, bit for bit, on either.
#if defined(__x86_64__) && defined(__GNUC__)
#define KV_BIN_LOOPS __attribute__((target_clones("avx2", "default")))
#else
#define KV_BIN_LOOPS
#endif
