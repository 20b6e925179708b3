#include "study/sine_cosine.h"

#include "study/tables.h"

// With WebAssembly's SIMD, study/sine_cosine_simd.cc takes the runs two at a time.
#ifndef __wasm_simd128__

namespace study {

void sines_cosines(int32_t k0, int32_t m, float dx, float* s, float* c) {
  for (int32_t t = 0; t < m; ++t) sine_cosine(abscissa(k0 + t, dx), s[t], c[t]);
}

void sines_cosines(int32_t k0, int32_t m, double h, double* s, double* c) {
  for (int32_t t = 0; t < m; ++t) sine_cosine(abscissa(k0 + t, h), s[t], c[t]);
}

}  // namespace study

#endif  // __wasm_simd128__
