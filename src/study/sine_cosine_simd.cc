// The sines and cosines of a run of abscissae two at a time, in WebAssembly's 128-bit
// vectors: the page's build with SIMD, whose C library is musl. Each pair is taken by
// the steps of musl's own sincosf and sincos, operation for operation in the same order
// (the polynomials of FreeBSD's kernels __sindf, __cosdf, __sin and __cos, and the first
// steps of its argument reduction), so that each result is the library's bits: every
// operation is IEEE double with rounding to nearest, in a lane as in a scalar, and
// WebAssembly has no fused multiply-add to contract them into. A pair whose abscissae
// do not both fall in one of the ranges below (the reduction's other steps, near π/2
// and π, or beyond 5π/4) is taken by the library's own calls. web/module/
// sine_cosine_check.cc compares every abscissa of the sweep with the library's sin and
// cos, in this build.
#ifdef __wasm_simd128__

#include <wasm_simd128.h>

#include <bit>
#include <cstdint>
#include <numbers>
#include <type_traits>

#include "study/sine_cosine.h"
#include "study/tables.h"

namespace study {
namespace {

/// Two doubles, whose +, - and * are clang's lane by lane (f64x2.add, .sub, .mul, .neg).
using vec = double __attribute__((vector_size(16)));

/// A double in both lanes.
vec both(double x) { return vec{x, x}; }

/// The lanes of v rounded to single precision, in the low two of a float vector.
v128_t single(vec v) { return wasm_f32x4_demote_f64x2_zero(reinterpret_cast<v128_t>(v)); }

// Single precision: musl's sincosf, for 0 <= x <= 5π/4, in double as musl evaluates it.

/// The sine's kernel on [-π/4, π/4] (__sindf), before its rounding to single precision.
vec sine_kernel_single(vec x) {
  const vec s1 = both(-0x15555554cbac77.0p-55);
  const vec s2 = both(0x111110896efbb2.0p-59);
  const vec s3 = both(-0x1a00f9e2cae774.0p-65);
  const vec s4 = both(0x16cd878c3b46a7.0p-71);
  const vec z = x * x;
  const vec w = z * z;
  const vec r = s3 + z * s4;
  const vec s = z * x;
  return (x + s * (s1 + z * s2)) + s * w * r;
}

/// The cosine's kernel on [-π/4, π/4] (__cosdf), before its rounding to single precision.
vec cosine_kernel_single(vec x) {
  const vec c0 = both(-0x1ffffffd0c5e81.0p-54);
  const vec c1 = both(0x155553e1053a42.0p-57);
  const vec c2 = both(-0x16c087e80f1e27.0p-62);
  const vec c3 = both(0x199342e0ee5069.0p-68);
  const vec z = x * x;
  const vec w = z * z;
  const vec r = c2 + z * c3;
  return ((both(1.0) + z * c0) + w * c1) + (w * z) * r;
}

/// Where sincosf takes a float abscissa x >= 0: below 2^-12 the sine is x and the cosine
/// 1; up to about π/4 the kernels of x, up to 3π/4 of π/2 - x, up to 5π/4 of π - x.
enum class Single { tiny, kernels, quarter, half, other };

/// The range of x, by the bounds of musl's sincosf on the float's bits.
Single range_single(float x) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  if (bits < 0x39800000u) return Single::tiny;
  if (bits <= 0x3f490fdau) return Single::kernels;
  if (bits <= 0x4016cbe3u) return Single::quarter;
  if (bits <= 0x407b53d1u) return Single::half;
  return Single::other;
}

/// π rounded to double and its half, as sincosf subtracts them.
constexpr double pi = std::numbers::pi;
constexpr double pio2 = pi / 2;

/// Stores the low two lanes of a float vector at out.
void store_two(float* out, v128_t v) { wasm_v128_store64_lane(out, v, 0); }

/// The single-precision sine and cosine of the two abscissae x, both of range r (not
/// other), at s[0 ... 1] and c[0 ... 1].
template <Single r>
void pair_single(vec x, float* s, float* c) {
  if constexpr (r == Single::tiny) {
    store_two(s, single(x));
    store_two(c, wasm_f32x4_splat(1.0f));
  } else if constexpr (r == Single::kernels) {
    store_two(s, single(sine_kernel_single(x)));
    store_two(c, single(cosine_kernel_single(x)));
  } else if constexpr (r == Single::quarter) {
    // musl's cosine of x - π/2 is that of its negative, u: the kernel is even.
    const vec u = both(pio2) - x;
    store_two(s, single(cosine_kernel_single(u)));
    store_two(c, single(sine_kernel_single(u)));
  } else {
    static_assert(r == Single::half);
    // And minus the cosine of x - π, that of u = π - x.
    const vec u = both(pi) - x;
    store_two(s, single(sine_kernel_single(u)));
    store_two(c, single(-cosine_kernel_single(u)));
  }
}

// Double precision: musl's sincos, for 0 <= x <= 5π/4 but near π/2 and π.

/// The square z of x, __sin's polynomial r of it and the cube v of x, shared by the
/// sine's two forms.
struct sine_terms {
  vec z;
  vec r;
  vec v;
};

/// The terms of x.
sine_terms terms_of(vec x) {
  const vec s2 = both(8.33333333332248946124e-03);
  const vec s3 = both(-1.98412698298579493134e-04);
  const vec s4 = both(2.75573137070700676789e-06);
  const vec s5 = both(-2.50507602534068634195e-08);
  const vec s6 = both(1.58969099521155010221e-10);
  const vec z = x * x;
  const vec w = z * z;
  const vec r = s2 + z * (s3 + z * s4) + z * w * (s5 + z * s6);
  return {z, r, z * x};
}

/// __sin's first coefficient.
constexpr double s1 = -1.66666666666666324348e-01;

/// The sine's kernel of x on [-π/4, π/4] with no tail (__sin with iy = 0).
vec sine_kernel(vec x) {
  const sine_terms t = terms_of(x);
  return x + t.v * (both(s1) + t.z * t.r);
}

/// The sine's kernel of x + y on [-π/4, π/4], y the tail of x (__sin with iy = 1).
vec sine_kernel(vec x, vec y) {
  const sine_terms t = terms_of(x);
  return x - ((t.z * (both(0.5) * y - t.v * t.r) - y) - t.v * both(s1));
}

/// The cosine's kernel of x + y on [-π/4, π/4], y the tail of x (__cos).
vec cosine_kernel(vec x, vec y) {
  const vec c1 = both(4.16666666666666019037e-02);
  const vec c2 = both(-1.38888888888741095749e-03);
  const vec c3 = both(2.48015872894767294178e-05);
  const vec c4 = both(-2.75573143513906633035e-07);
  const vec c5 = both(2.08757232129817482790e-09);
  const vec c6 = both(-1.13596475577881948265e-11);
  const vec one = both(1.0);
  const vec z = x * x;
  const vec w = z * z;
  const vec r = z * (c1 + z * (c2 + z * c3)) + w * w * (c4 + z * (c5 + z * c6));
  const vec hz = both(0.5) * z;
  const vec v = one - hz;
  return v + (((one - v) - hz) + (z * r - x * y));
}

/// Where sincos takes a double abscissa x >= 0, by the high word of its bits: below
/// 2^-27·√2 the sine is x and the cosine 1; up to about π/4 the kernels of x; up to 3π/4
/// of x - π/2, up to 5π/4 of x - π, each reduced in one step but within 2^-20 of π/2 or
/// π, where the reduction takes further steps (other).
enum class Double { tiny, kernels, quarter, half, other };

/// The range of x, by the bounds of musl's sincos and its reduction on the high word.
Double range_double(double x) {
  const uint32_t high = static_cast<uint32_t>(std::bit_cast<uint64_t>(x) >> 32);
  if (high < 0x3e46a09eu) return Double::tiny;
  if (high <= 0x3fe921fbu) return Double::kernels;
  if ((high & 0xfffffu) == 0x921fbu) return Double::other;
  if (high <= 0x4002d97cu) return Double::quarter;
  if (high <= 0x400f6a7au) return Double::half;
  return Double::other;
}

/// The first 33 bits of π/2, and the rest of it rounded.
constexpr double pio2_1 = 1.57079632673412561417e+00;
constexpr double pio2_1t = 6.07710050650619224932e-11;

/// The double-precision sine and cosine of the two abscissae x, both of range r (not
/// other), at s[0 ... 1] and c[0 ... 1].
template <Double r>
void pair_double(vec x, double* s, double* c) {
  const auto store = [](double* out, vec v) { wasm_v128_store(out, reinterpret_cast<v128_t>(v)); };
  if constexpr (r == Double::tiny) {
    store(s, x);
    store(c, both(1.0));
  } else if constexpr (r == Double::kernels) {
    store(s, sine_kernel(x));
    store(c, cosine_kernel(x, both(0.0)));
  } else if constexpr (r == Double::quarter) {
    const vec z = x - both(pio2_1);
    const vec y0 = z - both(pio2_1t);
    const vec y1 = (z - y0) - both(pio2_1t);
    store(s, cosine_kernel(y0, y1));
    store(c, -sine_kernel(y0, y1));
  } else {
    static_assert(r == Double::half);
    const vec z = x - both(2 * pio2_1);
    const vec y0 = z - both(2 * pio2_1t);
    const vec y1 = (z - y0) - both(2 * pio2_1t);
    store(s, -sine_kernel(y0, y1));
    store(c, -cosine_kernel(y0, y1));
  }
}

/// The samples k and k + 1 as doubles, exact.
vec samples_from(int32_t k) {
  return reinterpret_cast<vec>(wasm_f64x2_convert_low_i32x4(wasm_i32x4_make(k, k + 1, 0, 0)));
}

/// The abscissae of the samples k and k + 1 in single precision, as abscissa() gives
/// them (the product exact, then rounded once), widened.
vec abscissae(int32_t k, float dx) {
  return reinterpret_cast<vec>(wasm_f64x2_promote_low_f32x4(single(samples_from(k) * both(dx))));
}

/// The abscissae of the samples k and k + 1 in double precision.
vec abscissae(int32_t k, double h) { return samples_from(k) * both(h); }

/// The pairs of a run of m samples from k0 whose abscissae are all of range r, by the
/// kernels of r; the last sample of an odd run by the library.
template <auto r, typename Real>
void run_of(int32_t k0, int32_t m, Real step, Real* s, Real* c) {
  int32_t t = 0;
  for (; t + 2 <= m; t += 2) {
    if constexpr (std::is_same_v<Real, float>) {
      pair_single<r>(abscissae(k0 + t, step), s + t, c + t);
    } else {
      pair_double<r>(abscissae(k0 + t, step), s + t, c + t);
    }
  }
  if (t < m) sine_cosine(abscissa(k0 + t, step), s[t], c[t]);
}

/// Runs the m samples from k0 by the kernels of range r, which all of them have, or
/// answers false where r is other.
template <typename Real, typename Range>
bool run_in(Range r, int32_t k0, int32_t m, Real step, Real* s, Real* c) {
  switch (r) {
    case Range::tiny:
      run_of<Range::tiny>(k0, m, step, s, c);
      return true;
    case Range::kernels:
      run_of<Range::kernels>(k0, m, step, s, c);
      return true;
    case Range::quarter:
      run_of<Range::quarter>(k0, m, step, s, c);
      return true;
    case Range::half:
      run_of<Range::half>(k0, m, step, s, c);
      return true;
    case Range::other:
      break;
  }
  return false;
}

/// The range of an abscissa, single or double.
Single range_of(float x) { return range_single(x); }
Double range_of(double x) { return range_double(x); }

/// Whether the abscissae from a to b >= a, all of one range at both ends, are all of it:
/// in single precision the ranges follow each other along the axis; in double, the
/// reduction's further steps near π/2 and π lie within the ranges of either side.
bool one_range(float, float) { return true; }
bool one_range(double a, double b) {
  const auto high = [](double x) {
    return static_cast<uint32_t>(std::bit_cast<uint64_t>(x) >> 32);
  };
  // The first high word at or above a's whose low 20 bits are those of π/2 and π.
  uint32_t near = (high(a) & ~0xfffffu) | 0x921fbu;
  if (near < high(a)) near += 0x100000u;
  return near > high(b);
}

/// The sines and cosines of the m samples from k0, a pair at a time: a run whose ends are
/// of one range by its kernels alone, another by the range of each pair.
template <typename Real>
void sines_cosines_of(int32_t k0, int32_t m, Real step, Real* s, Real* c) {
  if (m <= 0) return;
  const Real first = abscissa(k0, step);
  const Real last = abscissa(k0 + m - 1, step);
  const auto r = range_of(first);
  if (r == range_of(last) && one_range(first, last) && run_in(r, k0, m, step, s, c)) return;
  int32_t t = 0;
  for (; t + 2 <= m; t += 2) {
    const Real x0 = abscissa(k0 + t, step);
    const Real x1 = abscissa(k0 + t + 1, step);
    const auto pair = range_of(x0);
    if (pair != range_of(x1) || !run_in(pair, k0 + t, 2, step, s + t, c + t)) {
      sine_cosine(x0, s[t], c[t]);
      sine_cosine(x1, s[t + 1], c[t + 1]);
    }
  }
  if (t < m) sine_cosine(abscissa(k0 + t, step), s[t], c[t]);
}

}  // namespace

void sines_cosines(int32_t k0, int32_t m, float dx, float* s, float* c) {
  sines_cosines_of(k0, m, dx, s, c);
}

void sines_cosines(int32_t k0, int32_t m, double h, double* s, double* c) {
  sines_cosines_of(k0, m, h, s, c);
}

}  // namespace study

#endif  // __wasm_simd128__
