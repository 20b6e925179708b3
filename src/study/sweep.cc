#include "study/sweep.h"

#include <cmath>
#include <limits>

#include "study/sine_cosine.h"

namespace study {
namespace {

/// The samples whose sines and cosines are taken at a time, before the formulas run over
/// them in a loop of their own: with no call in it, the compiler evaluates the formulas
/// of several samples in one vector instruction, and the largest errors are found in a
/// third loop of compares alone.
constexpr int32_t block = 256;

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

/// Takes the errors of samples j ... j + m - 1 of a block into forward and central, the
/// central difference from sample 1 on.
template <typename Real>
void take_block(const samples<Real>& b, int32_t j, int32_t m, largest<Real>& forward,
                largest<Real>& central) {
  for (int32_t t = 0; t < m; ++t) forward.take(b.forward[t], j + t);
  for (int32_t t = j == 0 ? 1 : 0; t < m; ++t) central.take(b.central[t], j + t);
}

/// The single-precision methods and deriv's rule at n intervals, over the samples of
/// compute_tables a block at a time, the sine and cosine of each abscissa in one call.
void sweep_single(int32_t n, count_errors& r) {
  const float dx = step(n);
  samples<float> b;
  sine_cosine(abscissa(0, dx), b.s[1], b.c[1]);
  largest<float> forward;
  largest<float> central;
  for (int32_t j = 0; j < n; j += block) {
    const int32_t m = n - j < block ? n - j : block;
    for (int32_t t = 2; t <= m + 1; ++t) sine_cosine(abscissa(j - 1 + t, dx), b.s[t], b.c[t]);
    for (int32_t t = 0; t < block; ++t) {
      b.forward[t] = abs_error(forward_difference(b.s[t + 1], b.s[t + 2], dx), b.c[t + 1]);
      b.central[t] = abs_error(central_difference(b.s[t], b.s[t + 2], dx), b.c[t + 1]);
    }
    take_block(b, j, m, forward, central);
    if (j + m == n) {
      // deriv's rule: the forward differences, then the last sample's extrapolated from
      // the two before it, whose samples, n - 2 ... n, are the block's last three.
      const float d1 = forward_difference(b.s[m], b.s[m + 1], dx);
      const float d2 = n == 1 ? d1 : forward_difference(b.s[m - 1], b.s[m], dx);
      r.deriv = forward;
      r.deriv.take(abs_error(extrapolate(n, d1, d2), b.c[m + 1]), n);
    }
    b.s[0] = b.s[m];
    b.s[1] = b.s[m + 1];
    b.c[1] = b.c[m + 1];
  }
  r.forward_single = forward;
  // One inner sample, at two intervals, lies on the crest, where the central difference
  // of the sine is exact but for rounding: no largest error worth the name.
  r.central_single = n >= 3 ? central : largest<float>{};
}

/// The double-precision methods at n intervals, a block at a time as sweep_single.
void sweep_double(int32_t n, count_errors& r) {
  const double h = step_double(n);
  samples<double> b;
  sine_cosine(0.0, b.s[1], b.c[1]);
  largest<double> forward;
  largest<double> central;
  for (int32_t j = 0; j < n; j += block) {
    const int32_t m = n - j < block ? n - j : block;
    for (int32_t t = 2; t <= m + 1; ++t) sine_cosine((j - 1 + t) * h, b.s[t], b.c[t]);
    for (int32_t t = 0; t < block; ++t) {
      b.forward[t] = std::fabs(forward_difference_double(b.s[t + 1], b.s[t + 2], h) - b.c[t + 1]);
      b.central[t] = std::fabs(central_difference_double(b.s[t], b.s[t + 2], h) - b.c[t + 1]);
    }
    take_block(b, j, m, forward, central);
    b.s[0] = b.s[m];
    b.s[1] = b.s[m + 1];
    b.c[1] = b.c[m + 1];
  }
  r.forward_double = forward;
  r.central_double = n >= 3 ? central : largest<double>{};
}

}  // namespace

std::array<int32_t, ncounts> convergence_counts() {
  std::array<int32_t, ncounts> counts{};
  for (int32_t n = 1; n <= maxcamp; ++n) counts[n - 1] = n;
  for (int i = 1; i <= ncounts - maxcamp; ++i)
    counts[maxcamp + i - 1] = static_cast<int32_t>(std::lround(1000 * std::pow(10.0, i / 20.0)));
  return counts;
}

count_errors sweep_count(int32_t ncamp) {
  count_errors r{};
  sweep_single(ncamp, r);
  sweep_double(ncamp, r);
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
  sweep_single(ncamp, r);
  return r.deriv;
}

}  // namespace study
