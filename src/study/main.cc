// deriv: how well a forward difference approximates the derivative of the sine.
#include "study/driver.h"
#include "textio/records.h"

/// Runs the study once; the command line is ignored.
int main() {
  textio::catch_write_signals();
  study::run_study();
  return 0;
}
