// The program's end: the one diagnostic of a failure, and the signals that would end the
// program without one or leave a half-written file behind.
//
// A closed pipe and the file size limit would end the program silently by a signal;
// ignored, they make the write fail, and the failure is reported like any other. Every
// other signal that ends a process by default and may be caught (an interrupt, a
// termination request, a hang-up, a timer, a CPU limit, the user's own, the real-time
// ones) still ends the program as it would, but first removes the temporary file of a
// result file being written, so that no run leaves one behind. A signal that was
// ignored when the program started (as by nohup) stays ignored.
#pragma once

#include <csignal>
#include <string_view>

namespace posix {

/// The name that begins every diagnostic: the program's.
extern const char* program_name;

/// The signals that would end the program silently on a failed write; they are ignored.
inline constexpr int write_signals[] = {SIGPIPE, SIGXFSZ};

/// The signals that end the program after it has removed its temporary file, besides
/// the real-time ones: all that end a process by default and may be caught, but the
/// write signals and the faults of the program itself.
inline constexpr int ending_signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM,
                                         SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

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
/// keep_file; name is copied. Called with the ending signals blocked.
void remove_on_end(int dir, const char* name);

/// Drops the note of remove_on_end: the file is in place, or gone.
void keep_file();

/// Writes one diagnostic line to the error stream, naming what and the cause.
void diagnose(std::string_view what, std::string_view cause);

/// diagnose with the cause "cause: " and the text of the error number error.
void diagnose(std::string_view what, std::string_view cause, int error);

/// Ends the program: removes a noted file, writes one diagnostic naming the stream and
/// the cause (and a noted file that could not be removed), and exits with status 1.
[[noreturn]] void fatal(std::string_view stream, std::string_view cause);

/// fatal with the cause what: the text of the error number error.
[[noreturn]] void fatal(std::string_view stream, std::string_view what, int error);

}  // namespace posix
