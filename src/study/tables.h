// The derivative tables: the sine sampled on [0, pig], its forward differences, the
// exact derivative and the error of the one against the other.
//
// The error of a forward difference has two sources. Truncation: by Taylor's theorem
// (f(x+h) - f(x))/h = f'(x) + (h/2) f''(xi), so for the sine the error is about
// (h/2)|sin x|, largest at the crest, x = pi/2. Rounding: each sample is rounded to
// single precision, an error of up to half a unit in the last place (3e-8 near the
// crest); a difference of two samples carries up to twice that, and dividing it by h
// makes it as large as 6e-8/h, which grows as h shrinks. With at most 1000 intervals
// the truncation error dominates, but near the crest, where the truncation term is
// flat, the rounding noise can move the largest error a few samples.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace study {

/// The largest count of intervals; every table has maxcamp + 1 entries.
inline constexpr int32_t maxcamp = 1000;

/// The single-precision value nearest to pi, the right end of the sampled interval.
inline constexpr float pig = 3.14159274f;
static_assert(std::bit_cast<uint32_t>(pig) == 0x40490FDBu);

/// One table of single-precision values, indexed by the sample k = 0 ... maxcamp.
using table = std::array<float, maxcamp + 1>;

/// One run's samples: ncamp intervals, so ncamp + 1 samples k = 0 ... ncamp.
struct campioni {
  int32_t ncamp;  ///< Number of intervals, 1 ... maxcamp.
  float dx;       ///< Sampling step, pig / ncamp.
  table x;        ///< Abscissa of sample k.
  table f;        ///< Sine at sample k.
  table dfex;     ///< Exact derivative, the cosine, at sample k.
  table dfnum;    ///< Forward-difference derivative at sample k.
  table err;      ///< Absolute error of dfnum against dfex at sample k.
};

/// The largest error of a run and the sample where it occurs.
struct max_error {
  float errmax;
  int32_t kmax;
};

/// Fills the step and the five tables for a count of intervals in 1 ... maxcamp.
campioni compute_tables(int32_t ncamp);

/// Finds the largest error; of equal ones the earliest sample, and a NaN never wins.
max_error find_max_error(const campioni& c);

/// The abscissa k·dx, exact before it is rounded to single precision.
float abscissa(int32_t k, float dx);

}  // namespace study
