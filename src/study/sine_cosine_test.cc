#include "study/sine_cosine.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>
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

/// The first k of 0 ... n where sine_cosine of the abscissa x(k) gives other bits than
/// the library's own sine and cosine; -1 where there is none. The separate calls are
/// made in loops of their own: of one argument in one loop, the compiler would fetch
/// both with one call to sincos, and the check would compare it with itself.
template <typename Real, typename Abscissa>
int32_t first_other(int32_t n, Abscissa x, std::vector<Real>& s, std::vector<Real>& c) {
  s.resize(n + 1);
  c.resize(n + 1);
  for (int32_t k = 0; k <= n; ++k) s[k] = std::sin(x(k));
  for (int32_t k = 0; k <= n; ++k) c[k] = std::cos(x(k));
  for (int32_t k = 0; k <= n; ++k) {
    Real one_s = 0;
    Real one_c = 0;
    sine_cosine(x(k), one_s, one_c);
    if (!same_bits(s[k], one_s) || !same_bits(c[k], one_c)) return k;
  }
  return -1;
}

TEST(SineCosine, TheLibrarysOwnAtEverySampleOfTheSweep) {
  // The program's output is the same with one call as with two only if the library's
  // sincos rounds as its sin and cos do at every abscissa the sweep takes, single and
  // double, at every count (docs/same-bits.md).
  std::vector<float> sf;
  std::vector<float> cf;
  std::vector<double> sd;
  std::vector<double> cd;
  for (int32_t n : convergence_counts()) {
    const float dx = step(n);
    const auto single = [dx](int32_t k) { return abscissa(k, dx); };
    ASSERT_EQ(-1, first_other(n, single, sf, cf)) << "single precision, " << n << " intervals";
    const double h = step_double(n);
    const auto wide = [h](int32_t k) { return k * h; };
    ASSERT_EQ(-1, first_other(n, wide, sd, cd)) << "double precision, " << n << " intervals";
  }
}

}  // namespace
}  // namespace study
