#include "study/sweep.h"

#include <cmath>
#include <limits>

#include "study/sine_cosine.h"

namespace study {
namespace {

/// The single-precision methods and deriv's rule at n intervals, in one pass over the
/// samples of compute_tables, the sine and cosine of each abscissa in one call: each
/// difference is known when the sine one sample ahead is, the sine one behind serves the
/// central difference, and the last two forward differences the extrapolation at the end.
void sweep_single(int32_t n, count_errors& r) {
  const float dx = step(n);
  float fm = 0;
  float f0 = 0;
  float c0 = 0;
  sine_cosine(abscissa(0, dx), f0, c0);
  float d1 = 0;
  float d2 = 0;
  largest<float> forward;
  largest<float> central;
  for (int32_t k = 0; k < n; ++k) {
    float f1 = 0;
    float c1 = 0;
    sine_cosine(abscissa(k + 1, dx), f1, c1);
    const float d = forward_difference(f0, f1, dx);
    forward.take(abs_error(d, c0), k);
    if (k > 0) central.take(abs_error(central_difference(fm, f1, dx), c0), k);
    d2 = d1;
    d1 = d;
    fm = f0;
    f0 = f1;
    c0 = c1;
  }
  r.forward_single = forward;
  // One inner sample, at two intervals, lies on the crest, where the central difference
  // of the sine is exact but for rounding: no largest error worth the name.
  r.central_single = n >= 3 ? central : largest<float>{};
  // deriv's rule: the forward differences, then the extrapolated last sample.
  r.deriv = forward;
  r.deriv.take(abs_error(extrapolate(n, d1, d2), c0), n);
}

/// The double-precision methods at n intervals, in one pass as sweep_single.
void sweep_double(int32_t n, count_errors& r) {
  const double h = step_double(n);
  double fm = 0;
  double f0 = 0;
  double c0 = 0;
  sine_cosine(0.0, f0, c0);
  largest<double> forward;
  largest<double> central;
  for (int32_t k = 0; k < n; ++k) {
    double f1 = 0;
    double c1 = 0;
    sine_cosine((k + 1) * h, f1, c1);
    forward.take(std::fabs(forward_difference_double(f0, f1, h) - c0), k);
    if (k > 0) central.take(std::fabs(central_difference_double(fm, f1, h) - c0), k);
    fm = f0;
    f0 = f1;
    c0 = c1;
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
