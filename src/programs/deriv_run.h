// deriv's run: one fixed sequence of phases, from the question for the count of
// intervals to the second plot (its path through the layers: docs/architecture.md).
#pragma once

#include <csignal>
#include <cstdint>

#include "study/tables.h"

namespace programs {

/// Runs the whole study once: ask, compute, report, save, plot; the plot commands
/// start with the signals in defaults at their default actions.
void run_study(const sigset_t& defaults);

/// Asks for the count of intervals until the answer lies in 1 ... maxcamp.
int32_t ask_sample_count();

/// Writes the report line: the largest error, its sample k and its abscissa kmax·dx.
void report_max_error(const study::max_error& m, float dx);

/// Writes the tables to deriv_data, closes it, and only then confirms on the console.
void save_tables(const study::campioni& c);

/// Waits for Return, plots the derivative; waits for Return, plots the error.
void show_plots(const sigset_t& defaults);

}  // namespace programs
