// The limit of convergenza's sweep: the calls of the math library that it cannot do
// without, and nothing else. For every count, sinf and cosf at the n + 1 abscissae in
// single precision, sin at the n + 1 in double and cos at n of them, each function on
// its own, on the same pool, cut into the same pieces and on the threads that
// convergenza would take. bench/convergenza_limit.py times convergenza beside it.
#include <math.h>  // NOLINT(modernize-deprecated-headers): the C library's own functions

#include <array>
#include <cstdint>
#include <cstdio>

#include "posix/pool.h"
#include "programs/convergenza_run.h"
#include "study/sweep.h"
#include "study/tables.h"

namespace {

/// The calls of piece q, summed so that none is left out. Each function in a loop of its
/// own: of one argument in one loop, the compiler would call sincosf for sinf and cosf.
double calls(const study::sweep_plan& plan, int32_t q) {
  const study::span p = study::piece(plan, q);
  // The last piece of a count takes its last sample too.
  const int32_t last = p.k1 == p.ncamp ? p.k1 + 1 : p.k1;
  const float dx = study::step(p.ncamp);
  const double h = study::step_double(p.ncamp);
  double sum = 0;
  for (int32_t k = p.k0; k < last; ++k) sum += sinf(study::abscissa(k, dx));
  for (int32_t k = p.k0; k < last; ++k) sum += cosf(study::abscissa(k, dx));
  for (int32_t k = p.k0; k < last; ++k) sum += sin(k * h);
  for (int32_t k = p.k0; k < p.k1; ++k) sum += cos(k * h);
  return sum;
}

}  // namespace

/// Makes the calls of the whole sweep, the pieces from the last down as convergenza takes
/// them, and prints their sum.
int main() {
  static const study::sweep_plan plan = study::plan_sweep(study::piece_samples);
  static std::array<double, study::max_pieces> sums;
  const int pieces = plan.first.back();
  auto one = [pieces](int i) { sums[pieces - 1 - i] = calls(plan, pieces - 1 - i); };
  posix::run_parallel(pieces, programs::sweep_threads(), one);
  double total = 0;
  for (int q = 0; q < pieces; ++q) total += sums[q];
  std::printf("%.17g\n", total);
  return 0;
}
