// Where gnuplot finds the plot scripts that came with the programs: a script in the
// working folder wins, as gnuplot looks there first; where there is none, gnuplot
// searches the folders that GNUPLOT_LIB lists, and the last of them is the programs' own.
#pragma once

namespace study {

/// Appends the folder of this program's plot scripts to GNUPLOT_LIB, which the plot
/// commands inherit: the installed scripts' folder beside the
/// executable's where it exists, else the
/// executable's own folder, which holds the copies in a build folder. Nothing changes
/// where the folder cannot be found or named in the list; a failure is reported, and
/// the run goes on, as the scripts in the working folder still plot.
void add_script_folder();

}  // namespace study
