// The page's module takes the sine and the cosine of each abscissa in one call of musl's
// sincosf and sincos: its sweep gives the console's results only if they round as musl's
// own sinf, cosf, sin and cos do. This checks it at every abscissa of every count of the
// sweep, single and double, in the page's build, as the native tests check glibc's
// (SineCosine.TheLibrarysOwnAtEverySampleOfTheSweep). Run by node; prints how many
// abscissae it checked and exits 1 at the first that differs, naming it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "study/sine_cosine.h"
#include "study/sweep.h"
#include "study/tables.h"

namespace {

/// Whether a and b are the same bits, so that -0 is told from 0.
template <typename Real>
bool same_bits(Real a, Real b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

/// The first k of 0 ... n where sine_cosine of x(k) gives other bits than the library's
/// sine and cosine, each in a loop of its own (of one argument in one loop the compiler
/// would call sincos for both); -1 where there is none.
template <typename Real, typename Abscissa>
int32_t first_other(int32_t n, Abscissa x, std::vector<Real>& s, std::vector<Real>& c) {
  s.resize(n + 1);
  c.resize(n + 1);
  for (int32_t k = 0; k <= n; ++k) s[k] = std::sin(x(k));
  for (int32_t k = 0; k <= n; ++k) c[k] = std::cos(x(k));
  for (int32_t k = 0; k <= n; ++k) {
    Real one_s = 0;
    Real one_c = 0;
    study::sine_cosine(x(k), one_s, one_c);
    if (!same_bits(s[k], one_s) || !same_bits(c[k], one_c)) return k;
  }
  return -1;
}

}  // namespace

/// Checks every abscissa of the sweep.
int main() {
  std::vector<float> sf;
  std::vector<float> cf;
  std::vector<double> sd;
  std::vector<double> cd;
  long checked = 0;
  for (int32_t n : study::convergence_counts()) {
    const float dx = study::step(n);
    const double h = study::step_double(n);
    const int32_t single = first_other(
        n, [dx](int32_t k) { return study::abscissa(k, dx); }, sf, cf);
    const int32_t wide = first_other(
        n, [h](int32_t k) { return k * h; }, sd, cd);
    if (single >= 0 || wide >= 0) {
      std::printf("sincos differs at %d intervals, k = %d (%s precision)\n", n,
                  single >= 0 ? single : wide, single >= 0 ? "single" : "double");
      return 1;
    }
    checked += n + 1;
  }
  std::printf("sincosf and sincos as sinf, cosf, sin and cos at all %ld abscissae\n", checked);
  return 0;
}
