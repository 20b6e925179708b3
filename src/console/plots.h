// The plot display: gnuplot on the two plot scripts, each after a press of Return.
#pragma once

#include <csignal>

namespace study {

/// Waits for Return, plots the derivative; waits for Return, plots the error. The
/// commands start with the signals in defaults at their default actions.
void show_plots(const sigset_t& defaults);

}  // namespace study
