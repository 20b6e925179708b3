// deriv: how well a forward difference approximates the derivative of the sine.
#include "plots/plot_sockets.h"
#include "plots/script_folder.h"
#include "posix/set_id.h"
#include "posix/signals.h"
#include "posix/streams.h"
#include "programs/deriv_run.h"

/// Runs the study once; the command line is ignored.
int main() {
  posix::refuse_set_id();
  posix::open_standard_streams();
  const sigset_t defaults = posix::set_up_signals();
  plots::add_script_folder();
  plots::keep_plot_sockets_private();
  programs::run_study(defaults);
  return 0;
}
