// deriv: how well a forward difference approximates the derivative of the sine.
#include "posix/plot_sockets.h"
#include "posix/script_folder.h"
#include "posix/signals.h"
#include "posix/streams.h"
#include "programs/deriv_run.h"

/// Runs the study once; the command line is ignored.
int main() {
  posix::open_standard_streams();
  const sigset_t defaults = posix::set_up_signals();
  posix::add_script_folder();
  posix::keep_plot_sockets_private();
  programs::run_study(defaults);
  return 0;
}
