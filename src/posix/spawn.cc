#include "posix/spawn.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "posix/diagnose.h"

namespace posix {

void run_command(const char* line, const sigset_t& defaults) {
  // The command interpreter runs the line, as std::system has it run; started here by
  // hand because std::system cannot tell an interpreter that could not be started from
  // one that reports a command not found, and because the command must start with the
  // signals that this program changed back at their defaults. Console output needs no
  // flush first: every line of it is written as it is made.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  char sh[] = "sh";
  char c[] = "-c";
  char* argv[] = {sh, c, const_cast<char*>(line), nullptr};
  pid_t pid = 0;
  const int error = posix_spawn(&pid, "/bin/sh", nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    // Not a failure of the run: the plot is missing, as with a missing gnuplot, but
    // nothing else would say why.
    diagnose(line, "cannot start the command", error);
    return;
  }
  // A missing gnuplot or a faulty script is reported by the command itself; the run
  // goes on regardless of its status.
  int status = 0;
  while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
}

}  // namespace posix
