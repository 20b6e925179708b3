/*
 * Folds the sweep's results at one count into four running minima, pairing each with the step of
 * its own precision.
 */
#include "study/minima.h"

namespace study {

void minima::take(int32_t n, const count_errors& r) {
  const float h = step(n);
  const double hd = step_double(n);
  forward_single.take(r.forward_single, n, h);
  central_single.take(r.central_single, n, h);
  forward_double.take(r.forward_double, n, hd);
  central_double.take(r.central_double, n, hd);
}

}  // namespace study
