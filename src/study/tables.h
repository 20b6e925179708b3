// The derivative tables: the sine sampled on [0, pig], its forward differences, the
// exact derivative and the error of the one against the other (its two sources, and why
// any format of 50 significand bits or more stores the same bits: docs/architecture.md).
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace study {

/// The fewest intervals a table has: one, whose two samples are the interval's ends.
inline constexpr int32_t mincamp = 1;

/// The largest count of intervals; every table has maxcamp + 1 entries.
inline constexpr int32_t maxcamp = 1000;

/// The single-precision value nearest to pi, the right end of the sampled interval.
inline constexpr float pig = 3.14159274f;
static_assert(std::bit_cast<uint32_t>(pig) == 0x40490FDBu);

/// The format every formula is evaluated in, each result rounded to single precision as
/// stored: double, on every platform. Each formula rounded first to double and then to
/// single precision stores the bits of its exact value rounded once, as it would from
/// x87's 80 bits or any IEEE format of 50 significand bits or more (the proof:
/// docs/same-bits.md).
using wide = double;
static_assert(std::numeric_limits<wide>::is_iec559 && std::numeric_limits<wide>::digits == 53,
              "the tables need IEEE double precision");

// The formulas, one function each, shared by every program of the study, so that a
// table entry and a value computed on the fly are the same bits.

/// The step pig / ncamp.
inline float step(int32_t ncamp) { return static_cast<float>(static_cast<wide>(pig) / ncamp); }

/// The abscissa k·dx. k and dx have at most 20 and 24 significant bits, so the product
/// is exact before the store: the stored value is the correctly rounded product.
inline float abscissa(int32_t k, float dx) { return static_cast<float>(static_cast<wide>(k) * dx); }

/// The abscissa k·h in double precision, of convergenza's methods in double: the
/// product rounded once, as C++ evaluates it.
inline double abscissa(int32_t k, double h) { return k * h; }

/// The forward difference (f1 - f0) / dx of two neighbouring samples.
inline float forward_difference(float f0, float f1, float dx) {
  return static_cast<float>((static_cast<wide>(f1) - f0) / dx);
}

/// The central difference (fp - fm) / (2·dx) of the samples on either side of one; the
/// doubling of the step is exact, so the one rounding is the quotient's.
inline float central_difference(float fm, float fp, float dx) {
  return static_cast<float>((static_cast<wide>(fp) - fm) / (2 * static_cast<wide>(dx)));
}

/// The last sample's derivative, extrapolated along the line through the differences
/// d2 and d1 before it: 2·d1 - d2, with the doubling as an exact sum. With one interval
/// there is only d1, and the line through one point is taken to be flat.
inline float extrapolate(int32_t ncamp, float d1, float d2) {
  return ncamp == 1 ? d1 : static_cast<float>(static_cast<wide>(d1) + d1 - d2);
}

/// The absolute error |dfnum - dfex|.
inline float abs_error(float dfnum, float dfex) {
  return static_cast<float>(std::fabs(static_cast<wide>(dfnum) - dfex));
}

/// One table of single-precision values, indexed by the sample k = 0 ... maxcamp.
using table = std::array<float, maxcamp + 1>;

/// One run's samples: ncamp intervals, so ncamp + 1 samples k = 0 ... ncamp.
struct campioni {
  int32_t ncamp;  ///< Number of intervals, 1 ... maxcamp.
  float dx;       ///< Sampling step, pig / ncamp.
  table x;        ///< Abscissa of sample k.
  table f;        ///< Sine at sample k.
  table dfex;     ///< Exact derivative, the cosine, at sample k.
  table dfnum;    ///< Forward-difference derivative at sample k.
  table err;      ///< Absolute error of dfnum against dfex at sample k.
};

/// The largest error of a method over its samples and the sample k where it occurs;
/// k = -1, with a NaN error, while no sample has been taken.
template <typename Real>
struct largest {
  Real errmax = std::numeric_limits<Real>::quiet_NaN();  ///< The largest error taken.
  int32_t kmax = -1;                                     ///< Its sample.

  /// Takes the error e of sample k, the samples in ascending order: the first sample, or
  /// a strictly larger error. So of equal errors the earliest is kept, and a NaN after
  /// the first sample never replaces the running maximum, being larger than nothing.
  void take(Real e, int32_t k) {
    if (kmax < 0 || e > errmax) *this = {e, k};
  }

  /// Takes what the same rule found over samples that follow all of this one's: the
  /// same as taking each of them, where no error is NaN, as none of the study's is.
  void take(const largest& later) {
    if (later.kmax >= 0) take(later.errmax, later.kmax);
  }
};

/// The largest error of deriv's run and the sample where it occurs.
using max_error = largest<float>;

/// Fills the step and the five tables for a count of intervals in 1 ... maxcamp.
campioni compute_tables(int32_t ncamp);

/// Finds the largest error over the samples 0 ... ncamp, by the rule of largest::take.
max_error find_max_error(const campioni& c);

}  // namespace study
