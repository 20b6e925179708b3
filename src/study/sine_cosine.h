// The sine and the cosine of one abscissa in one call of the math library: its sincosf
// and sincos where the build found them (DERIV_HAVE_SINCOS, set by CMakeLists.txt when
// the C library declares both: glibc, and musl in the web page), two calls elsewhere.
// sincos is a GNU extension, not standard C++, so it is reached only where it is
// declared. It shares the work of the two (the reduction of the argument), and gives
// the same bits where the library's sincos gives those of its own sin and cos, which
// the tests check (docs/same-bits.md).
#pragma once

#include <cmath>
#include <cstdint>

namespace study {

/// Stores the sine and the cosine of x at s and c, in single precision.
inline void sine_cosine(float x, float& s, float& c) {
#ifdef DERIV_HAVE_SINCOS
  ::sincosf(x, &s, &c);
#else
  s = std::sin(x);
  c = std::cos(x);
#endif
}

/// Stores the sine and the cosine of x at s and c, in double precision.
inline void sine_cosine(double x, double& s, double& c) {
#ifdef DERIV_HAVE_SINCOS
  ::sincos(x, &s, &c);
#else
  s = std::sin(x);
  c = std::cos(x);
#endif
}

/// Stores the single-precision sines and cosines of the m abscissae abscissa(k0 + t, dx),
/// t = 0 ... m - 1, at s[t] and c[t]: the bits of sine_cosine at each.
void sines_cosines(int32_t k0, int32_t m, float dx, float* s, float* c);

/// Stores the double-precision sines and cosines of the m abscissae (k0 + t)·h at s[t]
/// and c[t]: the bits of sine_cosine at each.
void sines_cosines(int32_t k0, int32_t m, double h, double* s, double* c);

}  // namespace study
