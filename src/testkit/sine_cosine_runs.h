// The check that a build's sines and cosines are its math library's own: sine_cosine
// and sines_cosines against the library's separate sin and cos at every sample of a
// count. The native tests and the page's build (web/module/sine_cosine_check.cc) both
// run it at every count of the sweep.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "study/sine_cosine.h"
#include "study/sweep.h"
#include "study/tables.h"

namespace testkit {

/// Whether a and b are the same bits, so that -0 is told from 0.
template <typename Real>
bool same_bits(Real a, Real b) {
  using Bits = std::conditional_t<sizeof(Real) == sizeof(uint32_t), uint32_t, uint64_t>;
  return std::bit_cast<Bits>(a) == std::bit_cast<Bits>(b);
}

/// The sines and cosines of the samples 0 ... n at the step: by study::sines_cosines over
/// runs of the given length from sample first, the samples before it by
/// study::sine_cosine.
template <typename Real>
void by_runs(int32_t n, Real step, int32_t first, int32_t length, std::vector<Real>& s,
             std::vector<Real>& c) {
  s.resize(n + 1);
  c.resize(n + 1);
  for (int32_t k = 0; k < first; ++k) study::sine_cosine(study::abscissa(k, step), s[k], c[k]);
  for (int32_t k = first; k <= n; k += length)
    study::sines_cosines(k, std::min(length, n + 1 - k), step, s.data() + k, c.data() + k);
}

/// The first k of 0 ... n where sine_cosine, or sines_cosines over the runs that the sweep
/// takes (the blocks' samples from 1) and over runs one shorter from 0 (so that every two
/// neighbours are taken together once, and the runs end elsewhere), gives other bits than
/// the library's own sine and cosine at the step (dx in single precision, h in double);
/// -1 where there is none. The separate calls are made in loops of their own: of one
/// argument in one loop, the compiler would fetch both with one call to sincos, and the
/// check would compare it with itself.
template <typename Real>
int32_t first_other_sine_cosine(int32_t n, Real step) {
  std::vector<Real> s(n + 1);
  std::vector<Real> c(n + 1);
  for (int32_t k = 0; k <= n; ++k) s[k] = std::sin(study::abscissa(k, step));
  for (int32_t k = 0; k <= n; ++k) c[k] = std::cos(study::abscissa(k, step));
  std::vector<Real> run_s;
  std::vector<Real> run_c;
  by_runs(n, step, 1, study::block_samples, run_s, run_c);
  std::vector<Real> odd_s;
  std::vector<Real> odd_c;
  by_runs(n, step, 0, study::block_samples - 1, odd_s, odd_c);
  for (int32_t k = 0; k <= n; ++k) {
    Real one_s = 0;
    Real one_c = 0;
    study::sine_cosine(study::abscissa(k, step), one_s, one_c);
    for (auto [sk, ck] :
         {std::pair{one_s, one_c}, std::pair{run_s[k], run_c[k]}, std::pair{odd_s[k], odd_c[k]}})
      if (!same_bits(s[k], sk) || !same_bits(c[k], ck)) return k;
  }
  return -1;
}

}  // namespace testkit
