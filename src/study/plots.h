// The plot display: gnuplot on the two plot scripts, each after a press of Return.
#pragma once

namespace study {

/// Waits for Return, plots the derivative; waits for Return, plots the error.
void show_plots();

/// Hands line to the command interpreter and waits for it; its status is not looked at.
void run_command(const char* line);

}  // namespace study
