// The page's module takes the sines and cosines of the sweep's abscissae by musl's
// sincosf and sincos, one call an abscissa, and with WebAssembly's SIMD by its own copy
// of their steps two abscissae at a time (study/sine_cosine_simd.cc): its sweep gives the
// console's results only if they round as musl's own sinf, cosf, sin and cos do. This
// checks both at every abscissa of every count of the sweep, single and double, in the
// page's build, as the native tests check glibc's
// (SineCosine.TheLibrarysOwnAtEverySampleOfTheSweep). Run by node; prints how many
// abscissae it checked and exits 1 at the first that differs, naming it.
#include <cstdint>
#include <cstdio>

#include "study/sweep.h"
#include "study/tables.h"
#include "testkit/sine_cosine_runs.h"

/// Checks every abscissa of the sweep.
int main() {
  long checked = 0;
  for (int32_t n : study::convergence_counts()) {
    const int32_t single = testkit::first_other_sine_cosine(n, study::step(n));
    const int32_t wide = testkit::first_other_sine_cosine(n, study::step_double(n));
    if (single >= 0 || wide >= 0) {
      std::printf("the sine or cosine differs at %d intervals, k = %d (%s precision)\n", n,
                  single >= 0 ? single : wide, single >= 0 ? "single" : "double");
      return 1;
    }
    checked += n + 1;
  }
  std::printf(
      "sincosf and sincos, one at a time and in runs, as sinf, cosf, sin and cos at all %ld "
      "abscissae\n",
      checked);
  return 0;
}
