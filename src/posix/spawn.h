// Starting an external command, as the plots do: gnuplot on a plot script.
#pragma once

#include <csignal>

namespace posix {

/// Hands line to the command interpreter and waits for it; its status is not looked at.
/// The command starts with the signals in defaults back at their default actions.
void run_command(const char* line, const sigset_t& defaults);

}  // namespace posix
