// The run of convergenza: the sweep, its file, the smallest errors on the console, and
// the plot after a press of Return.
#pragma once

#include <csignal>

namespace study {

/// Name of convergenza's result file, in the working directory.
inline constexpr char sweep_file_name[] = "convergenza_data";

/// Runs convergenza once: every count, the file, the minima, the plot; the plot command
/// starts with the signals in defaults at their default actions.
void run_convergence(const sigset_t& defaults);

/// The number of threads the sweep runs on: the machine's cores, or the positive count
/// that CONVERGENZA_THREADS gives (a hook for the tests, which compare the two).
int sweep_threads();

}  // namespace study
