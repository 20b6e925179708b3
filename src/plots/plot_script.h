// Which plot script gnuplot gets: the one in the working folder where the rule of
// trust.h lets it run, walked as walk.h walks any name; else the one installed with
// the programs, by its full name, and one line says so where one was passed over.
#pragma once

#include <climits>
#include <csignal>

#include "posix/fd.h"
#include "save/trust.h"

namespace plots {

/// Where what gnuplot gets for a plot script's name comes from.
enum class Source {
  bare_name,          ///< The name itself, which gnuplot looks up (here, then GNUPLOT_LIB).
  installed,          ///< The installed script by its full name: there is none here, and
                      ///< another could put one here before gnuplot looks.
  installed_instead,  ///< The installed script by its full name, the one here passed over.
  handed_open,        ///< The script here, open, as /dev/fd/N names it: others may change
                      ///< its folder, so gnuplot gets the very file that was judged.
  not_run,            ///< Nothing: the one here was passed over and no installed one is
                      ///< found; gnuplot does not run.
};

/// The script that gnuplot gets in place of a plot script's name. name is set but where
/// source is not_run; open is open only where it is handed_open; passed_over is set
/// where source is installed_instead or not_run, and empty elsewhere.
struct ScriptChoice {
  Source source = Source::not_run;  ///< Where what gnuplot gets comes from.
  char name[PATH_MAX] = {};         ///< What gnuplot gets: the name, a full name, /dev/fd/N.
  posix::Fd open;                   ///< The script handed over open, as /dev/fd/N names it.
  char passed_over[save::refusal_size] = {};  ///< Why the working folder's was passed over.
};

/// Chooses what gnuplot gets for the plot script named script, as found from the
/// working folder (see docs/plots.md).
void choose_script(const char* script, ScriptChoice& choice);

/// Runs gnuplot on what choose_script chooses for script, having said first in one line
/// which one runs where the working folder's was passed over; the command starts with
/// the signals in defaults at their default actions.
void plot(const char* script, const sigset_t& defaults);

}  // namespace plots
