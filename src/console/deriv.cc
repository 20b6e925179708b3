// deriv: how well a forward difference approximates the derivative of the sine.
#include "console/driver.h"
#include "console/end.h"
#include "console/script_folder.h"

/// Runs the study once; the command line is ignored.
int main() {
  const sigset_t defaults = textio::set_up_signals();
  study::add_script_folder();
  study::run_study(defaults);
  return 0;
}
