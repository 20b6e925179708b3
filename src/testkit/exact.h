// Exact arithmetic on the tables' values, for the tests: integers scaled by powers of
// two, which hold every sum and difference of the tables' floats exactly, and a rounding
// of an exact quotient to single precision that is done once, by hand.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace testkit {

/// The bits of a float, so that a comparison tells -0 from 0 and prints exactly.
inline uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

/// Exact arithmetic on the tables' values: integers scaled by powers of two.
namespace exact {

__extension__ typedef __int128 int128;
__extension__ typedef unsigned __int128 uint128;

/// Every operand is a multiple of 2^-scale: floats of magnitude 2^-77 or more are.
constexpr int scale = 100;

/// pig = 13176795 · 2^-22.
constexpr int128 pig_mantissa = 13176795;
constexpr int pig_exponent = -22;

/// A float as m · 2^e, with |m| < 2^24.
struct dyadic {
  int128 m;
  int e;
};

inline dyadic of(float v) {
  int e = 0;
  float m = std::frexp(v, &e);
  return {static_cast<int128>(std::ldexp(m, 24)), e - 24};
}

/// A float as an integer multiple of 2^-scale; fails the test, and gives 0, where it is
/// not one.
inline int128 fixed(float v) {
  if (v == 0) return 0;
  const dyadic d = of(v);
  if (d.e + scale < 0) {
    ADD_FAILURE() << v << " is not a multiple of 2^-" << scale;
    return 0;
  }
  return d.m << (d.e + scale);
}

/// The number of significant bits of v.
inline int bit_length(uint128 v) {
  int n = 0;
  for (; v != 0; v >>= 1) ++n;
  return n;
}

/// num / den · 2^e rounded once to the nearest float, ties to even (den > 0; the result
/// is a normal float, as every value of the tables is).
inline float round(int128 num, int128 den, int e) {
  if (num == 0) return 0.0f;
  const bool negative = num < 0;
  uint128 n = negative ? -num : num;
  const auto d = static_cast<uint128>(den);
  // Enough bits in the quotient for 24 of them, a rounding bit and more.
  int shift = std::max(0, 27 + bit_length(d) - bit_length(n));
  n <<= shift;
  e -= shift;
  const uint128 q = n / d;
  const bool sticky = n % d != 0;
  const int drop = bit_length(q) - 24;
  uint128 keep = q >> drop;
  const uint128 rest = q & ((uint128{1} << drop) - 1);
  const uint128 half = uint128{1} << (drop - 1);
  if (rest > half || (rest == half && (sticky || (keep & 1) != 0))) ++keep;
  const float r = std::ldexp(static_cast<float>(keep), drop + e);
  return negative ? -r : r;
}

// The formulas of the tables, each evaluated exactly on its single-precision operands
// and rounded once.

/// pig / n.
inline float step(int32_t n) { return round(pig_mantissa, n, pig_exponent); }

/// k·dx.
inline float abscissa(int32_t k, float dx) {
  const dyadic d = of(dx);
  return round(k * d.m, 1, d.e);
}

/// (f1 - f0) / dx.
inline float forward_difference(float f0, float f1, float dx) {
  const dyadic d = of(dx);
  return round(fixed(f1) - fixed(f0), d.m, -scale - d.e);
}

/// (fp - fm) / (2·dx).
inline float central_difference(float fm, float fp, float dx) {
  const dyadic d = of(dx);
  return round(fixed(fp) - fixed(fm), 2 * d.m, -scale - d.e);
}

/// 2·d1 - d2.
inline float extrapolate(float d1, float d2) { return round(2 * fixed(d1) - fixed(d2), 1, -scale); }

/// |dfnum - dfex|.
inline float abs_error(float dfnum, float dfex) {
  const int128 d = fixed(dfnum) - fixed(dfex);
  return round(d < 0 ? -d : d, 1, -scale);
}

}  // namespace exact

}  // namespace testkit
