// The least of the sweep's largest errors, for each method over the counts.
#pragma once

#include <cstdint>

#include "study/sweep.h"

namespace study {

/// The least of the largest errors of one method over the counts, with its count and step.
template <typename Real>
struct minimum {
  Real errmin = 0;  ///< The least largest error.
  int32_t n = 0;    ///< Its count; 0 while no count has been taken.
  Real h = 0;       ///< Its step.

  /// Takes the largest error m at count intervals of step h, the counts in ascending
  /// order: the first count that has one, or a strictly smaller one; so of equal errors
  /// the first count is kept, and a count without a largest error is passed over.
  void take(const largest<Real>& m, int32_t count, Real step) {
    if (m.kmax >= 0 && (n == 0 || m.errmax < errmin)) *this = {m.errmax, count, step};
  }

  /// Whether the least error lies at the sweep's last count: there it is no minimum but
  /// where the sweep ends, and a smaller error may lie beyond.
  bool at_end(int32_t last_count) const { return n == last_count; }
};

/// The least largest error of each method over the counts.
struct minima {
  minimum<float> forward_single;
  minimum<float> central_single;
  minimum<double> forward_double;
  minimum<double> central_double;

  /// Takes what the sweep found at n intervals.
  void take(int32_t n, const count_errors& r);
};

}  // namespace study
