// The step both programs end with: a prompt, a press of Return, then gnuplot on a script.
#pragma once

#include <csignal>
#include <string_view>

namespace programs {

/// Writes prompt as a console line, waits for one line of input, then runs gnuplot on
/// the plot script named script (plots/plot_script.h); gnuplot starts with the signals
/// in defaults at their default actions.
void pause_then_plot(std::string_view prompt, const char* script, const sigset_t& defaults);

}  // namespace programs
