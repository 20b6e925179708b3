#include "study/plots.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "textio/reader.h"
#include "textio/records.h"

namespace study {

void show_plots() {
  textio::OutStream console = textio::console_output();
  textio::write_record(console, {textio::text_item("Press Return per visualizzare il grafico")});
  textio::skip_line();
  // -p keeps the window open after gnuplot ends, so the run goes on while it stays.
  run_command("gnuplot -p deriv_plot.plt");
  textio::write_record(console,
                       {textio::text_item("Press Return per visualizzare il grafico dell'errore")});
  textio::skip_line();
  run_command("gnuplot -p errore.plt");
}

void run_command(const char* line) {
  // What the command prints goes to the same console: ours must be out first.
  textio::flush_console();
  // The command interpreter runs the line, as std::system has it run; started here by
  // hand because std::system cannot tell an interpreter that could not be started from
  // one that reports a command not found, and because the command must start with the
  // signals that this program ignores back at their defaults.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  char sh[] = "sh";
  char c[] = "-c";
  char* argv[] = {sh, c, const_cast<char*>(line), nullptr};
  pid_t pid = 0;
  int error = posix_spawn(&pid, "/bin/sh", nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    // Not a failure of the run: the plot is missing, as with a missing gnuplot, but
    // nothing else would say why.
    std::fprintf(stderr, "%s: %s: cannot start the command: %s\n", textio::program_name, line,
                 std::strerror(error));
    return;
  }
  // A missing gnuplot or a faulty script is reported by the command itself; the run
  // goes on regardless of its status.
  int status = 0;
  while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
}

}  // namespace study
