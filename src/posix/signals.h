// The signals that would end the program without a diagnostic, or leave a half-written
// result file behind; and the note of that file, which the ending signals remove first.
#pragma once

#include <csignal>

namespace posix {

/// The signals that would end the program silently on a failed write; they are ignored.
inline constexpr int write_signals[] = {SIGPIPE, SIGXFSZ};

/// The signals that end the program after it has removed its temporary file, besides
/// the real-time ones: all that end a process by default and may be caught, but the
/// write signals and the faults of the program itself (SIGSTKFLT, Linux's, is no fault
/// of a program: only another process sends it).
inline constexpr int ending_signals[] = {SIGHUP,  SIGINT,  SIGQUIT,  SIGUSR1,   SIGUSR2,
                                         SIGALRM, SIGTERM, SIGXCPU,  SIGVTALRM, SIGPROF,
                                         SIGIO,   SIGPWR,  SIGSTKFLT};

/// Ignores the write signals and catches the ending ones (but those ignored when the
/// program started, as by nohup); returns the set of signals it changed, which a child
/// process must get back at their defaults.
sigset_t set_up_signals();

/// Blocks the ending signals until unblock_ending_signals, so that a file and the note
/// to remove it come into being together.
void block_ending_signals();

/// Lets the ending signals in again.
void unblock_ending_signals();

/// Notes the file name in the folder dir as one to remove if the program ends before
/// keep_file. The note owns what it uses: name is copied, and the folder held by a
/// descriptor of the note's own, whatever becomes of dir. Called with the ending signals
/// blocked; returns 0, or the error number where no note could be made.
int remove_on_end(int dir, const char* name);

/// Drops the note of remove_on_end, and its folder: the file is in place, or gone.
void keep_file();

/// Removes the noted file, if there is one, and drops the note; returns the file's name
/// where it could not be removed (it is still there), else null.
const char* remove_noted_file();

}  // namespace posix
