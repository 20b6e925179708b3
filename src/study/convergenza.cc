// convergenza: the largest error of the forward difference of the sine against the step,
// from 1 to a million intervals.
#include "study/convergence.h"
#include "textio/end.h"

/// Runs the study of the step once; the command line is ignored.
int main() {
  textio::program_name = "convergenza";
  study::run_convergence(textio::set_up_signals());
  return 0;
}
