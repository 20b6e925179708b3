// Which plot script gnuplot gets: the one in the working folder where the rule of
// trust.h lets it run, walked as links.h walks any name; else the one installed with
// the programs, by its full name, and one line says so where one was passed over.
#pragma once

#include <climits>
#include <csignal>

#include "posix/fd.h"
#include "save/trust.h"

namespace plots {

/// The script that gnuplot gets in place of a plot script's name.
struct ScriptChoice {
  bool run = false;          ///< Whether gnuplot runs at all.
  char name[PATH_MAX] = {};  ///< What gnuplot gets: the name, a full name, /dev/fd/N.
  posix::Fd open;            ///< The script handed over open, as /dev/fd/N names it.
  char passed_over[save::refusal_size] = {};  ///< Why the working folder's was passed over; empty
                                              ///< where it was not.
};

/// Chooses what gnuplot gets for the plot script named script, as found from the
/// working folder (see docs/plots.md).
void choose_script(const char* script, ScriptChoice& choice);

/// Runs gnuplot on what choose_script chooses for script, having said first in one line
/// which one runs where the working folder's was passed over; the command starts with
/// the signals in defaults at their default actions.
void plot(const char* script, const sigset_t& defaults);

}  // namespace plots
