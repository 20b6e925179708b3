#include "plots/spawn.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "posix/diagnose.h"

namespace plots {
namespace {

/// Unsets HOME where it is empty or relative: gnuplot reads $HOME/.gnuplot at its
/// start, and such a HOME names a file in the working folder, where another user may
/// have put one. Unset, it reads none. This program itself reads no HOME.
void forget_relative_home() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '/') unsetenv("HOME");
}

}  // namespace

void run_gnuplot(const char* script, const sigset_t& defaults) {
  // The command interpreter runs the command, as std::system has it run; started here
  // by hand because std::system cannot tell an interpreter that could not be started
  // from one that reports a command not found, because the command must start with
  // the signals that this program changed back at their defaults, and because the
  // script is handed over as the interpreter's first argument. Console output needs no
  // flush first: every line of it is written as it is made.
  forget_relative_home();
  // A command that would start with the signals this program changed (a closed pipe
  // ignored) is not started at all: it is reported as one that cannot start.
  posix_spawnattr_t attributes;
  int error = posix_spawnattr_init(&attributes);
  char sh[] = "sh";
  char c[] = "-c";
  // -p keeps the window open after gnuplot ends, so the run goes on while it stays.
  char command[] = "gnuplot -p \"$1\"";
  char* argv[] = {sh, c, command, sh, const_cast<char*>(script), nullptr};
  pid_t pid = 0;
  if (error == 0) {
    error = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (error == 0) error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    if (error == 0) error = posix_spawn(&pid, "/bin/sh", nullptr, &attributes, argv, environ);
    // Its failure could change nothing now: the command has started, or is reported.
    [[maybe_unused]] const int destroyed = posix_spawnattr_destroy(&attributes);
  }
  if (error != 0) {
    // Not a failure of the run: the plot is missing, as with a missing gnuplot, but
    // nothing else would say why. The command is named as it would have run.
    char shown[PATH_MAX + 16];
    const int n = std::snprintf(shown, sizeof shown, "gnuplot -p %s", script);
    posix::diagnose(posix::printed(shown, n), "cannot start the command", error);
    return;
  }
  // A missing gnuplot or a faulty script is reported by the command itself; the run
  // goes on regardless of its status.
  int status = 0;
  while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
}

}  // namespace plots
