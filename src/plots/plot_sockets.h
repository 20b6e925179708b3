// The plot commands' TMPDIR, where gnuplot's window talks to gnuplot: its qt terminal
// makes a socket in TMPDIR, /tmp where TMPDIR is unset, named "qtgnuplot" and gnuplot's
// process id, a name anyone can foresee in a folder anyone may write. A name planted
// there by another user hangs gnuplot, or, with another's program listening, takes the
// plot's commands.
#pragma once

namespace plots {

/// Where TMPDIR is unset (or empty) and XDG_RUNTIME_DIR names, by a full name, a folder
/// of the user's own to which no one else may add a name (a session's /run/user/N, made
/// by the system at login), makes it the TMPDIR that the plot commands inherit; leaves the
/// environment as it is otherwise. Where even that cannot be set, one line on the error
/// stream says so and the run goes on.
void keep_plot_sockets_private();

}  // namespace plots
