// Measures how much of deriv's output depends on the math library: the tables at every
// count, once with this library's sinf and cosf and once with correctly rounded ones
// (MPFR), through the same formulas. Prints how many sample values, table lines and
// report lines differ. A measurement for the README, not part of the programs.
//   cmake --build --preset default --target compare_math && build/default/compare_math
#include <mpfr.h>

#include <cstdio>

#include "study/tables.h"

namespace {

/// f(x) rounded once to single precision.
float correctly_rounded(int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), float x) {
  mpfr_t in;
  mpfr_t out;
  mpfr_init2(in, 24);
  mpfr_init2(out, 24);
  mpfr_set_flt(in, x, MPFR_RNDN);
  f(out, in, MPFR_RNDN);
  float r = mpfr_get_flt(out, MPFR_RNDN);
  mpfr_clears(in, out, nullptr);
  return r;
}

/// part as a percentage of whole.
double percent(long part, long whole) {
  return 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

int main() {
  using namespace study;
  long samples = 0, samples_differ = 0, lines = 0, lines_differ = 0, reports_differ = 0;
  for (int32_t n = 1; n <= maxcamp; ++n) {
    const campioni c = compute_tables(n);
    campioni r = c;
    for (int32_t k = 0; k <= n; ++k) {
      r.f[k] = correctly_rounded(mpfr_sin, c.x[k]);
      r.dfex[k] = correctly_rounded(mpfr_cos, c.x[k]);
      samples += 2;
      samples_differ += (r.f[k] != c.f[k]) + (r.dfex[k] != c.dfex[k]);
    }
    for (int32_t k = 0; k < n; ++k) r.dfnum[k] = forward_difference(r.f[k], r.f[k + 1], r.dx);
    r.dfnum[n] = extrapolate(n, r.dfnum[n - 1], r.dfnum[n >= 2 ? n - 2 : 0]);
    for (int32_t k = 0; k <= n; ++k) {
      r.err[k] = abs_error(r.dfnum[k], r.dfex[k]);
      ++lines;
      lines_differ += r.f[k] != c.f[k] || r.dfex[k] != c.dfex[k] || r.dfnum[k] != c.dfnum[k] ||
                      r.err[k] != c.err[k];
    }
    const max_error a = find_max_error(c);
    const max_error b = find_max_error(r);
    if (a.errmax != b.errmax || a.kmax != b.kmax) {
      ++reports_differ;
      std::printf("count %d: report %.9g at k = %d here, %.9g at k = %d correctly rounded\n", n,
                  a.errmax, a.kmax, b.errmax, b.kmax);
    }
  }
  std::printf("sample values: %ld of %ld differ (%.2f%%)\n", samples_differ, samples,
              percent(samples_differ, samples));
  std::printf("table lines: %ld of %ld differ (%.2f%%)\n", lines_differ, lines,
              percent(lines_differ, lines));
  std::printf("report lines: %ld of 1000 differ\n", reports_differ);
}
