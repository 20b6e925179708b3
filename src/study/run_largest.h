// The largest error of a run of samples and the first sample that has it, by compares
// alone: the sweep's scan of each block's errors. No error is NaN, so the largest is
// the same whatever order the compares take.
#pragma once

#include <cstdint>

#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

namespace study {

#ifdef __wasm_simd128__

// With WebAssembly's SIMD, the largest error of a run is found a vector at a time by
// hand: clang makes a loop of selects of the loop below, one lane at a time. f32x4.pmax
// and f64x2.pmax are its compare and select, lane by lane.

/// The largest of the four lanes of a float vector.
inline float largest_lane(v128_t v) {
  const float a = wasm_f32x4_extract_lane(v, 0);
  const float b = wasm_f32x4_extract_lane(v, 1);
  const float c = wasm_f32x4_extract_lane(v, 2);
  const float d = wasm_f32x4_extract_lane(v, 3);
  const float ab = b > a ? b : a;
  const float cd = d > c ? d : c;
  return cd > ab ? cd : ab;
}

/// The largest of e[0 ... m - 1], m > 0. No error is NaN.
inline float largest_of(const float* e, int32_t m) {
  v128_t most = wasm_f32x4_splat(e[0]);
  int32_t t = 0;
  for (; t + 4 <= m; t += 4) most = wasm_f32x4_pmax(most, wasm_v128_load(e + t));
  float top = largest_lane(most);
  for (; t < m; ++t) top = e[t] > top ? e[t] : top;
  return top;
}

/// The same of doubles, two at a time.
inline double largest_of(const double* e, int32_t m) {
  v128_t most = wasm_f64x2_splat(e[0]);
  int32_t t = 0;
  for (; t + 2 <= m; t += 2) most = wasm_f64x2_pmax(most, wasm_v128_load(e + t));
  const double a = wasm_f64x2_extract_lane(most, 0);
  const double b = wasm_f64x2_extract_lane(most, 1);
  double top = b > a ? b : a;
  for (; t < m; ++t) top = e[t] > top ? e[t] : top;
  return top;
}

#else

/// The largest of e[0 ... m - 1], m > 0, in lanes that the compiler compares several at
/// a time. No error is NaN.
template <typename Real>
Real largest_of(const Real* e, int32_t m) {
  constexpr int32_t lanes = 8;
  Real most[lanes];
  for (Real& x : most) x = e[0];
  int32_t t = 0;
  for (; t + lanes <= m; t += lanes) {
    for (int32_t i = 0; i < lanes; ++i) most[i] = e[t + i] > most[i] ? e[t + i] : most[i];
  }
  for (; t < m; ++t) most[0] = e[t] > most[0] ? e[t] : most[0];
  Real top = most[0];
  for (Real x : most) top = x > top ? x : top;
  return top;
}

#endif

/// The first t with e[t] == top, of a top that e holds: found only where a run beats the
/// largest error before it, so a plain loop.
template <typename Real>
int32_t first_of(const Real* e, Real top) {
  int32_t t = 0;
  while (e[t] != top) ++t;
  return t;
}

}  // namespace study
