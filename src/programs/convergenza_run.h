// convergenza's run: the sweep, its file, the smallest errors on the console, and the
// plot after a press of Return (its path through the layers: docs/architecture.md).
#pragma once

#include <array>
#include <csignal>

#include "study/sweep.h"

namespace programs {

/// Runs convergenza once: every count, the file, the minima, the plot; the plot command
/// starts with the signals in defaults at their default actions.
void run_convergence(const sigset_t& defaults);

/// The number of threads the sweep asks for: the CPUs the process may use, or the
/// positive count that CONVERGENZA_THREADS gives (a hook for the tests, which compare
/// the two); never more run than there are counts.
int sweep_threads();

/// Sweeps the plan's pieces on up to threads threads, each piece's results in its own
/// place in parts (room for all the plan's pieces), the largest counts first; then
/// results[i] is what study::sweep_count gives at the plan's i-th count, the pieces
/// merged in ascending k, whatever the threads and the cut.
void sweep_pieces(const study::sweep_plan& plan, int threads, study::count_errors* parts,
                  std::array<study::count_errors, study::ncounts>& results);

}  // namespace programs
