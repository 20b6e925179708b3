// convergenza: the largest error of the forward and the central difference of the sine,
// in single and in double precision, against the step, from 1 to a million intervals.
#include "plots/plot_sockets.h"
#include "plots/script_folder.h"
#include "posix/diagnose.h"
#include "posix/set_id.h"
#include "posix/signals.h"
#include "posix/streams.h"
#include "programs/convergenza_run.h"

/// Runs the study of the step once; the command line is ignored.
int main() {
  posix::program_name = "convergenza";
  posix::refuse_set_id();
  posix::open_standard_streams();
  const sigset_t defaults = posix::set_up_signals();
  plots::add_script_folder();
  plots::keep_plot_sockets_private();
  programs::run_convergence(defaults);
  return 0;
}
