// convergenza: how the largest error of the forward differences changes with the step.
//
// While truncation dominates, the largest error falls in proportion to h, about h/2 at
// the crest of the sine: the forward difference is a first-order method. But each
// sample carries a rounding error of up to u = 2^-24 relative, and a difference of two
// of them divided by h carries up to about 2u/h, which grows as h shrinks. The sum
// h/2 + 2u/h is least at h = 2·sqrt(u), about 4.9e-4; below it rounding takes over.
// The counts run from deriv's 1 ... 1000 to a million intervals, far past that point.
#pragma once

#include <array>
#include <csignal>
#include <cstdint>

#include "study/tables.h"

namespace study {

/// The number of counts studied: 1 ... 1000, then twenty counts a decade up to 10^6.
inline constexpr int ncounts = 1060;

/// The counts of intervals studied, in ascending order.
std::array<int32_t, ncounts> convergence_counts();

/// The largest error at a count of intervals (1 ... 2^20), found as deriv finds it from
/// its tables, but walking the samples without storing them.
max_error scan_max_error(int32_t ncamp);

/// The unit roundoff of single precision, 2^-24.
inline constexpr float unit_roundoff = 0x1p-24f;

/// Runs convergenza once: every count, the file, the minimum, the plot; the plot
/// command starts with the signals in defaults at their default actions.
void run_convergence(const sigset_t& defaults);

}  // namespace study
