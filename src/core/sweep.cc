#include "core/sweep.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

namespace study {
namespace {

/// Takes the error e at sample k into the running largest m: the first sample, or a
/// strictly larger error; so of equal errors the earliest, and a NaN never.
template <typename Real>
void take(largest<Real>& m, Real e, int32_t k) {
  if (m.kmax < 0 || e > m.errmax) m = {e, k};
}

/// No sample yet: what a method with too few samples reports.
template <typename Real>
constexpr largest<Real> none = {std::numeric_limits<Real>::quiet_NaN(), -1};

/// The single-precision methods and deriv's rule at n intervals, in one pass over the
/// samples of compute_tables: the sine one sample ahead, so that each difference is known
/// when its sample's cosine is, the sine one behind for the central difference, and the
/// last two forward differences for the extrapolation at the end.
void sweep_single(int32_t n, count_errors& r) {
  const float dx = step(n);
  float fm = 0;
  float x0 = abscissa(0, dx);
  float f0 = std::sin(x0);
  float d1 = 0;
  float d2 = 0;
  largest<float> forward = none<float>;
  largest<float> central = none<float>;
  for (int32_t k = 0; k < n; ++k) {
    const float x1 = abscissa(k + 1, dx);
    const float f1 = std::sin(x1);
    const float c0 = std::cos(x0);
    const float d = forward_difference(f0, f1, dx);
    take(forward, abs_error(d, c0), k);
    if (k > 0) take(central, abs_error(central_difference(fm, f1, dx), c0), k);
    d2 = d1;
    d1 = d;
    fm = f0;
    x0 = x1;
    f0 = f1;
  }
  r.forward_single = forward;
  // One inner sample, at two intervals, lies on the crest, where the central difference
  // of the sine is exact but for rounding: no largest error worth the name.
  r.central_single = n >= 3 ? central : none<float>;
  const float last = abs_error(extrapolate(n, d1, d2), std::cos(x0));
  r.deriv = last > forward.errmax ? max_error{last, n} : max_error{forward.errmax, forward.kmax};
}

/// The double-precision methods at n intervals, in one pass as sweep_single.
void sweep_double(int32_t n, count_errors& r) {
  const double h = step_double(n);
  double fm = 0;
  double x0 = 0;
  double f0 = std::sin(x0);
  largest<double> forward = none<double>;
  largest<double> central = none<double>;
  for (int32_t k = 0; k < n; ++k) {
    const double x1 = (k + 1) * h;
    const double f1 = std::sin(x1);
    const double c0 = std::cos(x0);
    take(forward, std::fabs(forward_difference_double(f0, f1, h) - c0), k);
    if (k > 0) take(central, std::fabs(central_difference_double(fm, f1, h) - c0), k);
    fm = f0;
    x0 = x1;
    f0 = f1;
  }
  r.forward_double = forward;
  r.central_double = n >= 3 ? central : none<double>;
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

max_error scan_max_error(int32_t ncamp) {
  count_errors r{};
  sweep_single(ncamp, r);
  return r.deriv;
}

void sweep(std::span<const int32_t> counts, std::span<count_errors> results, int threads) {
  // Each count is independent and its result has its own place, so the bytes do not
  // depend on who computed what. The workers take counts from the last down: the long
  // ones first, when the counts ascend, and the short ones to even out the end.
  const int total = static_cast<int>(counts.size());
  std::atomic<int> next{0};
  auto work = [&]() {
    for (int i; (i = next.fetch_add(1, std::memory_order_relaxed)) < total;) {
      const int at = total - 1 - i;
      results[at] = sweep_count(counts[at]);
    }
  };
  std::vector<std::thread> workers;
  for (int t = 1; t < threads; ++t) {
    // A thread that cannot be had (a small address space, a limit on processes) only
    // leaves more counts to the others.
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (std::thread& w : workers) w.join();
}

model<float> model_single(float h) {
  const float sqrt5 = std::sqrt(5.0f);
  return {h / 2, sqrt5 * ulp_pig / (2 * h), h * h / 6, sqrt5 * ulp_pig / (4 * h)};
}

model<double> model_double(double h) {
  const double sqrt5 = std::sqrt(5.0);
  return {h / 2, sqrt5 * ulp_pid / (2 * h), h * h / 6, sqrt5 * ulp_pid / (4 * h)};
}

}  // namespace study
