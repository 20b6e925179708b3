// deriv: how well a forward difference approximates the derivative of the sine.
#include "study/driver.h"
#include "textio/end.h"

/// Runs the study once; the command line is ignored.
int main() {
  study::run_study(textio::set_up_signals());
  return 0;
}
