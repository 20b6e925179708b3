// Starting an external command, as the plots do: gnuplot on a plot script.
#pragma once

#include <csignal>

namespace plots {

/// Runs gnuplot -p on script through the command interpreter, which reports a missing
/// gnuplot as it always does, and waits for it; its status is not looked at. The
/// script's name is handed over as an argument of its own, never as a part of the
/// command line, so that no name can change the command. The command starts with the
/// signals in defaults back at their default actions, and without a HOME that is empty
/// or relative.
void run_gnuplot(const char* script, const sigset_t& defaults);

}  // namespace plots
