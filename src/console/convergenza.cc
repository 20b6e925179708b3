// convergenza: the largest error of the forward and the central difference of the sine,
// in single and in double precision, against the step, from 1 to a million intervals.
#include "console/end.h"
#include "console/script_folder.h"
#include "console/sweep_run.h"

/// Runs the study of the step once; the command line is ignored.
int main() {
  textio::program_name = "convergenza";
  const sigset_t defaults = textio::set_up_signals();
  study::add_script_folder();
  study::run_convergence(defaults);
  return 0;
}
