// convergenza's sweep: the largest error of four formulas for the derivative of the sine,
// at every count of intervals from deriv's 1 ... 1000 up to a million, and the models of
// their truncation and rounding (derived in docs/architecture.md).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "study/tables.h"

namespace study {

/// The number of counts studied: 1 ... 1000, then twenty counts a decade up to 10^6.
inline constexpr int ncounts = 1060;

/// The counts of intervals studied, in ascending order.
std::array<int32_t, ncounts> convergence_counts();

/// Everything the sweep finds at one count.
struct count_errors {
  max_error deriv;                 ///< deriv's report line: forward, the last extrapolated.
  largest<float> forward_single;   ///< Forward differences of deriv's samples, k < n.
  largest<float> central_single;   ///< Central differences of them, 0 < k < n, n >= 3.
  largest<double> forward_double;  ///< Forward differences in double precision, k < n.
  largest<double> central_double;  ///< Central differences in double, 0 < k < n, n >= 3.
};

/// The four methods, and deriv's rule, at a count of intervals (1 ... 2^20).
count_errors sweep_count(int32_t ncamp);

/// The same over the samples k0 ... k1 - 1 of ncamp intervals, 0 <= k0 < k1 <= ncamp,
/// deriv's extrapolated last sample with the span that ends at ncamp: a piece of
/// sweep_count's work.
count_errors sweep_span(int32_t ncamp, int32_t k0, int32_t k1);

/// Takes into r what a span of the same count found over the samples after r's: the
/// spans of a count merged in ascending k give sweep_count's results, however cut.
void merge(count_errors& r, const count_errors& later);

/// The samples whose sines and cosines the sweep takes at a time (sines_cosines of the
/// samples j + 1 ... j + block_samples of a block from sample j), before the formulas run
/// over them in a loop of their own: with no call in it, the compiler evaluates the
/// formulas of several samples in one vector instruction, and the largest errors are
/// found in a third loop of compares alone.
inline constexpr int32_t block_samples = 256;

/// The most samples of a count swept as one piece of work: a count of more intervals is
/// cut into pieces of this many, the last one shorter, so that on many threads the
/// largest counts do not run alone at the end (a million intervals are a tenth of all).
inline constexpr int32_t piece_samples = 65536;

/// The number of pieces of at most split samples that ncamp intervals are cut into.
constexpr int32_t pieces_of(int32_t ncamp, int32_t split) { return (ncamp - 1) / split + 1; }

/// The sweep's work cut into pieces: each count into pieces_of(n, split), its pieces one
/// after the other in ascending k, the counts in ascending order.
struct sweep_plan {
  std::array<int32_t, ncounts> counts;     ///< The counts, as convergence_counts gives them.
  int32_t split;                           ///< The most samples of a piece.
  std::array<int32_t, ncounts + 1> first;  ///< Each count's first piece; then their number.
};

/// The plan of the sweep's counts cut at split samples (at least 1).
sweep_plan plan_sweep(int32_t split);

/// The most pieces the plan at piece_samples has: deriv's counts, up to maxcamp, one
/// each, and each of the others in at most as many as the largest, a million
/// intervals, is cut into.
inline constexpr int32_t max_pieces =
    maxcamp + (ncounts - maxcamp) * pieces_of(1000000, piece_samples);
static_assert(maxcamp <= piece_samples, "deriv's counts are swept whole");

/// The samples k0 ... k1 - 1 of ncamp intervals: a piece of the sweep's work.
struct span {
  int32_t ncamp;  ///< The count of intervals.
  int32_t k0;     ///< The first sample.
  int32_t k1;     ///< The sample past the last.
};

/// Piece q of the plan (0 <= q < plan.first.back()).
span piece(const sweep_plan& plan, int32_t q);

/// Piece q of the plan, swept.
count_errors sweep_piece(const sweep_plan& plan, int32_t q);

/// The results of the plan's i-th count, from its pieces' results in parts, indexed by
/// piece.
count_errors gather(const sweep_plan& plan, const count_errors* parts, int32_t i);

/// The largest error at a count of intervals, found as deriv finds it from its tables.
max_error scan_max_error(int32_t ncamp);

/// The double nearest to pi, the right end of the interval in double precision.
inline constexpr double pid = std::numbers::pi;

/// The step pi / n in double precision.
inline double step_double(int32_t n) { return pid / n; }

/// The forward difference (f1 - f0) / h in double precision.
inline double forward_difference_double(double f0, double f1, double h) { return (f1 - f0) / h; }

/// The central difference (fp - fm) / (2h) in double precision.
inline double central_difference_double(double fm, double fp, double h) {
  return (fp - fm) / (2 * h);
}

/// The unit roundoff of single precision, 2^-24.
inline constexpr float unit_roundoff = 0x1p-24f;

/// The spacing of the numbers of a format in [2, 4), where pi lies: twice its epsilon,
/// 2^-22 for the floats at pig and 2^-51 for the doubles at pid.
template <typename Real>
inline constexpr Real ulp_pi = 2 * std::numeric_limits<Real>::epsilon();
static_assert(ulp_pi<float> == 0x1p-22f && ulp_pi<double> == 0x1p-51);

/// The models: truncation h/2 and h²/6, rounding sqrt(5)·ulp(pi)/(2h) and /(4h).
template <typename Real>
struct model {
  Real forward_truncation;  ///< h/2.
  Real forward_rounding;    ///< sqrt(5)·ulp(pi)/(2h).
  Real central_truncation;  ///< h²/6.
  Real central_rounding;    ///< sqrt(5)·ulp(pi)/(4h).
};

/// The models at the step h, computed in the format of h with its own ulp(pi).
template <typename Real>
model<Real> model_at(Real h) {
  const Real sqrt5 = std::sqrt(Real{5});
  return {h / 2, sqrt5 * ulp_pi<Real> / (2 * h), h * h / 6, sqrt5 * ulp_pi<Real> / (4 * h)};
}

/// The spacing of the floats from x >= 0 up: the unit in the last place of x.
float ulp_above(float x);

/// The bound of the rounding in deriv's forward difference at sample k < ncamp of c,
/// beside its truncation: its two samples, each the sine within u|sin x|, and its two
/// abscissae, each k·h within half its ulp, so h apart within ulp(x_{k+1}), which moves
/// the difference by |cos x| times that over h. In all (u|f_k| + u|f_{k+1}| +
/// ulp(x_{k+1})·|cos x_k|) / h, about (2u|sin x| + ulp(x)|cos x|) / h; NaN at the last
/// sample, whose derivative is extrapolated, and at any k outside 0 ... ncamp - 1.
float rounding_bound(const campioni& c, int32_t k);

}  // namespace study
