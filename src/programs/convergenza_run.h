// convergenza's run: the sweep, its file, the smallest errors on the console, and the
// plot after a press of Return (its path through the layers: docs/architecture.md).
#pragma once

#include <csignal>

namespace programs {

/// Runs convergenza once: every count, the file, the minima, the plot; the plot command
/// starts with the signals in defaults at their default actions.
void run_convergence(const sigset_t& defaults);

/// The number of threads the sweep asks for: the CPUs the process may use, or the
/// positive count that CONVERGENZA_THREADS gives (a hook for the tests, which compare
/// the two); never more run than there are counts.
int sweep_threads();

}  // namespace programs
