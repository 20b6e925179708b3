#include "study/sweep.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "study/run_largest.h"
#include "study/sine_cosine.h"

namespace study {
namespace {

/// The samples of a block.
constexpr int32_t block = block_samples;

/// A block's samples: sines s[t] and cosines c[t] of the samples j - 1 + t, for the
/// block's first sample j and t = 0 ... block + 1, the two first carried from the block
/// before; and the errors of the forward and the central difference at sample j + t.
template <typename Real>
struct samples {
  Real s[block + 2] = {};
  Real c[block + 2] = {};
  Real forward[block] = {};
  Real central[block] = {};
};

/// Takes the errors e[0 ... m - 1] of the samples j ... j + m - 1 into l, as taking each
/// in turn would: the largest of them first, and only where it is larger than what l
/// holds (or l holds nothing) the first sample that has it. No error is NaN.
template <typename Real>
void take_run(const Real* e, int32_t j, int32_t m, largest<Real>& l) {
  if (m <= 0) return;
  const Real top = largest_of(e, m);
  if (l.kmax >= 0 && !(top > l.errmax)) return;
  l = {top, j + first_of(e, top)};
}

/// Takes the errors of samples j ... j + m - 1 of a block into forward and central, the
/// central difference from sample 1 on.
template <typename Real>
void take_block(const samples<Real>& b, int32_t j, int32_t m, largest<Real>& forward,
                largest<Real>& central) {
  take_run(b.forward, j, m, forward);
  if (j == 0) {
    take_run(b.central + 1, 1, m - 1, central);
  } else {
    take_run(b.central, j, m, central);
  }
}

/// The step of n intervals in single precision, and in double.
template <typename Real>
Real step_of(int32_t n);
template <>
float step_of<float>(int32_t n) {
  return step(n);
}
template <>
double step_of<double>(int32_t n) {
  return step_double(n);
}

/// The error of the forward difference of the samples f0 and f1 against the cosine c at
/// f0's abscissa, in single precision as stored, and in double.
float forward_error(float f0, float f1, float c, float dx) {
  return abs_error(forward_difference(f0, f1, dx), c);
}
double forward_error(double f0, double f1, double c, double h) {
  return std::fabs(forward_difference_double(f0, f1, h) - c);
}

/// The error of the central difference of the samples fm and fp on either side of one
/// against the cosine c there, in single precision as stored, and in double.
float central_error(float fm, float fp, float c, float dx) {
  return abs_error(central_difference(fm, fp, dx), c);
}
double central_error(double fm, double fp, double c, double h) {
  return std::fabs(central_difference_double(fm, fp, h) - c);
}

/// One precision's methods over the samples k0 ... k1 - 1 of n intervals, a block at a
/// time, the sine and cosine of each abscissa in one call; the sample before k0 for its
/// central difference. In single precision, the samples of compute_tables and deriv's
/// rule too.
template <typename Real>
void sweep_in(int32_t n, int32_t k0, int32_t k1, count_errors& r) {
  constexpr bool single = std::is_same_v<Real, float>;
  const Real dx = step_of<Real>(n);
  samples<Real> b;
  Real unused = 0;
  if (k0 > 0) sine_cosine(abscissa(k0 - 1, dx), b.s[0], unused);
  sine_cosine(abscissa(k0, dx), b.s[1], b.c[1]);
  largest<Real> forward;
  largest<Real> central;
  for (int32_t j = k0; j < k1; j += block) {
    const int32_t m = k1 - j < block ? k1 - j : block;
    sines_cosines(j + 1, m, dx, b.s + 2, b.c + 2);
    for (int32_t t = 0; t < block; ++t) {
      b.forward[t] = forward_error(b.s[t + 1], b.s[t + 2], b.c[t + 1], dx);
      b.central[t] = central_error(b.s[t], b.s[t + 2], b.c[t + 1], dx);
    }
    take_block(b, j, m, forward, central);
    if constexpr (single) {
      if (j + m == n) {
        // deriv's rule: the forward differences, then the last sample's extrapolated from
        // the two before it, whose samples, n - 2 ... n, are the block's last three (the
        // first of them carried, or taken before k0, where the block has one sample).
        const float d1 = forward_difference(b.s[m], b.s[m + 1], dx);
        const float d2 = n == 1 ? d1 : forward_difference(b.s[m - 1], b.s[m], dx);
        r.deriv = forward;
        r.deriv.take(abs_error(extrapolate(n, d1, d2), b.c[m + 1]), n);
      }
    }
    b.s[0] = b.s[m];
    b.s[1] = b.s[m + 1];
    b.c[1] = b.c[m + 1];
  }
  // One inner sample, at two intervals, lies on the crest, where the central difference
  // of the sine is exact but for rounding: no largest error worth the name.
  if (n < 3) central = {};
  if constexpr (single) {
    if (k1 < n) r.deriv = forward;
    r.forward_single = forward;
    r.central_single = central;
  } else {
    r.forward_double = forward;
    r.central_double = central;
  }
}

}  // namespace

std::array<int32_t, ncounts> convergence_counts() {
  std::array<int32_t, ncounts> counts{};
  for (int32_t n = 1; n <= maxcamp; ++n) counts[n - 1] = n;
  for (int i = 1; i <= ncounts - maxcamp; ++i)
    counts[maxcamp + i - 1] = static_cast<int32_t>(std::lround(1000 * std::pow(10.0, i / 20.0)));
  return counts;
}

count_errors sweep_count(int32_t ncamp) { return sweep_span(ncamp, 0, ncamp); }

count_errors sweep_span(int32_t ncamp, int32_t k0, int32_t k1) {
  count_errors r{};
  sweep_in<float>(ncamp, k0, k1, r);
  sweep_in<double>(ncamp, k0, k1, r);
  return r;
}

void merge(count_errors& r, const count_errors& later) {
  r.deriv.take(later.deriv);
  r.forward_single.take(later.forward_single);
  r.central_single.take(later.central_single);
  r.forward_double.take(later.forward_double);
  r.central_double.take(later.central_double);
}

sweep_plan plan_sweep(int32_t split) {
  sweep_plan plan{convergence_counts(), split, {}};
  for (int i = 0; i < ncounts; ++i)
    plan.first[i + 1] = plan.first[i] + pieces_of(plan.counts[i], split);
  return plan;
}

span piece(const sweep_plan& plan, int32_t q) {
  // The last count whose first piece is q or before it.
  const auto i = std::upper_bound(plan.first.begin(), plan.first.end(), q) - plan.first.begin() - 1;
  const int32_t n = plan.counts[i];
  const int32_t k0 = (q - plan.first[i]) * plan.split;
  return {n, k0, n - k0 > plan.split ? k0 + plan.split : n};
}

count_errors sweep_piece(const sweep_plan& plan, int32_t q) {
  const span p = piece(plan, q);
  return sweep_span(p.ncamp, p.k0, p.k1);
}

count_errors gather(const sweep_plan& plan, const count_errors* parts, int32_t i) {
  count_errors r = parts[plan.first[i]];
  for (int32_t q = plan.first[i] + 1; q < plan.first[i + 1]; ++q) merge(r, parts[q]);
  return r;
}

float ulp_above(float x) { return std::nextafter(x, std::numeric_limits<float>::infinity()) - x; }

float rounding_bound(const campioni& c, int32_t k) {
  if (k < 0 || k >= c.ncamp) return std::numeric_limits<float>::quiet_NaN();
  // In double precision, where each sum and product of these floats is all but exact.
  const double samples =
      double{unit_roundoff} * (std::fabs(double{c.f[k]}) + std::fabs(double{c.f[k + 1]}));
  const double abscissae = double{ulp_above(c.x[k + 1])} * std::fabs(double{c.dfex[k]});
  return static_cast<float>((samples + abscissae) / c.dx);
}

max_error scan_max_error(int32_t ncamp) {
  count_errors r{};
  sweep_in<float>(ncamp, 0, ncamp, r);
  return r.deriv;
}

}  // namespace study
