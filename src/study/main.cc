// deriv: how well a forward difference approximates the derivative of the sine.
#include "study/driver.h"

/// Runs the study once; the command line is ignored.
int main() {
  study::run_study();
  return 0;
}
