/*
 * Writes the prompt first, then waits in skip_line, so the plot starts only once that call has
 * returned.
 */
#include "programs/plot_step.h"

#include "plots/plot_script.h"
#include "posix/input.h"
#include "posix/output.h"

namespace programs {

void pause_then_plot(std::string_view prompt, const char* script, const sigset_t& defaults) {
  posix::OutStream console = posix::console_output();
  posix::write_record(console, {textio::text_item(prompt)});
  posix::skip_line();
  plots::plot(script, defaults);
}

}  // namespace programs
