#include "study/tables.h"

#include <cmath>
#include <limits>

namespace study {
namespace {

// Every formula is evaluated in the x87 80-bit extended format from the stored
// single-precision operands, and each result is rounded to single precision as it is
// stored. The printed numbers depend on this to the last bit: for one count (3) the
// largest error differs by two units in the last place from an all-single evaluation.
using extended = long double;
static_assert(std::numeric_limits<extended>::digits == 64,
              "the tables need long double to be the x87 80-bit extended format");

}  // namespace

float abscissa(int32_t k, float dx) {
  // k and dx have at most 10 and 24 significant bits, so the product is exact in the
  // 64-bit significand and the stored value is the correctly rounded product.
  return static_cast<float>(static_cast<extended>(k) * dx);
}

campioni compute_tables(int32_t ncamp) {
  campioni c;
  c.ncamp = ncamp;
  c.dx = static_cast<float>(static_cast<extended>(pig) / ncamp);
  for (int32_t k = 0; k <= ncamp; ++k) c.x[k] = abscissa(k, c.dx);
  for (int32_t k = 0; k <= ncamp; ++k) c.f[k] = std::sin(c.x[k]);
  for (int32_t k = 0; k <= ncamp; ++k) c.dfex[k] = std::cos(c.x[k]);
  for (int32_t k = 0; k < ncamp; ++k)
    c.dfnum[k] = static_cast<float>((static_cast<extended>(c.f[k + 1]) - c.f[k]) / c.dx);

  // The last sample has no forward neighbour: its derivative is extrapolated along the
  // line through the two differences before it. With one interval there is only one
  // difference, and the line through one point is taken to be flat.
  const float last = c.dfnum[ncamp - 1];
  c.dfnum[ncamp] =
      ncamp == 1 ? last
                 : static_cast<float>(static_cast<extended>(last) + last - c.dfnum[ncamp - 2]);

  for (int32_t k = 0; k <= ncamp; ++k)
    c.err[k] = static_cast<float>(std::fabs(static_cast<extended>(c.dfnum[k]) - c.dfex[k]));
  return c;
}

max_error find_max_error(const campioni& c) {
  max_error m = {c.err[0], 0};
  for (int32_t k = 1; k <= c.ncamp; ++k) {
    if (c.err[k] > m.errmax) m = {c.err[k], k};
  }
  return m;
}

}  // namespace study
