#include "study/sine_cosine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "study/sweep.h"
#include "study/tables.h"

namespace study {
namespace {

/// Whether a and b are the same bits, so that -0 is told from 0.
template <typename Real>
bool same_bits(Real a, Real b) {
  using Bits = std::conditional_t<sizeof(Real) == sizeof(uint32_t), uint32_t, uint64_t>;
  return std::bit_cast<Bits>(a) == std::bit_cast<Bits>(b);
}

/// The sines and cosines of the samples 0 ... n at the step: by sines_cosines over runs
/// of the given length from sample first, the samples before it by sine_cosine.
template <typename Real>
void by_runs(int32_t n, Real step, int32_t first, int32_t length, std::vector<Real>& s,
             std::vector<Real>& c) {
  s.resize(n + 1);
  c.resize(n + 1);
  for (int32_t k = 0; k < first; ++k) sine_cosine(abscissa(k, step), s[k], c[k]);
  for (int32_t k = first; k <= n; k += length)
    sines_cosines(k, std::min(length, n + 1 - k), step, s.data() + k, c.data() + k);
}

/// The first k of 0 ... n where sine_cosine, or sines_cosines over the runs that the sweep
/// takes (the blocks' samples from 1) and over runs one shorter from 0 (so that every two
/// neighbours are taken together once, and the runs end elsewhere), gives other bits than
/// the library's own sine and cosine; -1 where there is none. The separate calls are made
/// in loops of their own: of one argument in one loop, the compiler would fetch both with
/// one call to sincos, and the check would compare it with itself.
template <typename Real>
int32_t first_other(int32_t n, Real step) {
  std::vector<Real> s(n + 1);
  std::vector<Real> c(n + 1);
  for (int32_t k = 0; k <= n; ++k) s[k] = std::sin(abscissa(k, step));
  for (int32_t k = 0; k <= n; ++k) c[k] = std::cos(abscissa(k, step));
  std::vector<Real> run_s;
  std::vector<Real> run_c;
  by_runs(n, step, 1, block_samples, run_s, run_c);
  std::vector<Real> odd_s;
  std::vector<Real> odd_c;
  by_runs(n, step, 0, block_samples - 1, odd_s, odd_c);
  for (int32_t k = 0; k <= n; ++k) {
    Real one_s = 0;
    Real one_c = 0;
    sine_cosine(abscissa(k, step), one_s, one_c);
    for (auto [sk, ck] :
         {std::pair{one_s, one_c}, std::pair{run_s[k], run_c[k]}, std::pair{odd_s[k], odd_c[k]}})
      if (!same_bits(s[k], sk) || !same_bits(c[k], ck)) return k;
  }
  return -1;
}

TEST(SineCosine, TheLibrarysOwnAtEverySampleOfTheSweep) {
  // The program's output is the same with one call as with two only if the library's
  // sincos rounds as its sin and cos do at every abscissa the sweep takes, single and
  // double, at every count (docs/same-bits.md).
  for (int32_t n : convergence_counts()) {
    ASSERT_EQ(-1, first_other(n, step(n))) << "single precision, " << n << " intervals";
    ASSERT_EQ(-1, first_other(n, step_double(n))) << "double precision, " << n << " intervals";
  }
}

}  // namespace
}  // namespace study
