// The installed plot scripts' folder, where gnuplot finds the scripts that came with
// the programs: a script in the working folder wins where it may run (plot_script.h),
// as gnuplot looks there first; where there is none, gnuplot searches the folders that
// GNUPLOT_LIB lists, and the last of them is the programs' own, whose scripts are also
// handed over by their full names.
#pragma once

#include <cstddef>
#include <string_view>

namespace plots {

/// Writes the list listed with folder added last (as the folder alone where the list
/// is empty), null-terminated, to the size bytes at out; returns the bytes written, the
/// null included, or 0 where they do not fit.
size_t list_folder(std::string_view listed, std::string_view folder, char* out, size_t size);

/// Appends the folder of this program's plot scripts to GNUPLOT_LIB, which the plot
/// commands inherit: the installed scripts' folder beside the executable's where it
/// exists, else the executable's own folder, which holds the copies in a build folder;
/// either only where the rule of trust.h passes every step to it and no one else may add
/// to it or change where its name leads. Nothing changes where no folder passes, where
/// it cannot be found or named in the list, or where the list would grow too long for
/// a program's environment; each is said in one line on the error stream, and the run
/// goes on, as the scripts in the working folder still plot.
void add_script_folder();

/// The folder of this program's plot scripts that add_script_folder found, whether or
/// not it could be added to the list; empty where it found none.
std::string_view scripts_folder();

}  // namespace plots
