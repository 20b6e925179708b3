#include "study/tables.h"

#include <algorithm>

namespace study {

campioni compute_tables(int32_t ncamp) {
  campioni c;
  c.ncamp = ncamp;
  c.dx = step(ncamp);
  for (int32_t k = 0; k <= ncamp; ++k) c.x[k] = abscissa(k, c.dx);
  for (int32_t k = 0; k <= ncamp; ++k) c.f[k] = std::sin(c.x[k]);
  for (int32_t k = 0; k <= ncamp; ++k) c.dfex[k] = std::cos(c.x[k]);
  for (int32_t k = 0; k < ncamp; ++k) c.dfnum[k] = forward_difference(c.f[k], c.f[k + 1], c.dx);
  // With one interval extrapolate takes only the one difference; the index of the one
  // before it is kept in the table all the same.
  c.dfnum[ncamp] = extrapolate(ncamp, c.dfnum[ncamp - 1], c.dfnum[std::max(ncamp - 2, 0)]);
  for (int32_t k = 0; k <= ncamp; ++k) c.err[k] = abs_error(c.dfnum[k], c.dfex[k]);
  return c;
}

max_error find_max_error(const campioni& c) {
  max_error m;
  for (int32_t k = 0; k <= c.ncamp; ++k) m.take(c.err[k], k);
  return m;
}

}  // namespace study
