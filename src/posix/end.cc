#include "posix/end.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace posix {
namespace {

// The file to remove if the program ends before it is in place. The signal handler
// reads it, so it is plain data, written only while the ending signals are blocked or
// before noted is set.
volatile sig_atomic_t noted = 0;
int noted_dir = -1;
char noted_name[NAME_MAX + 1];

/// Removes the noted file, if there is one; safe in a signal handler.
void remove_noted() {
  if (noted != 0) unlinkat(noted_dir, noted_name, 0);
}

/// Ends the program as the signal would have, once the temporary file is gone: the
/// default action, raised again, so that the shell sees the signal.
void on_ending_signal(int signal) {
  remove_noted();
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
  raise(signal);
}

/// The ending signals as a set, the real-time ones with them.
sigset_t ending_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : ending_signals) sigaddset(&set, s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
  return set;
}

/// "what: " and the text of the error number error, in out.
std::string_view with_error(char (&out)[256], std::string_view what, int error) {
  const int n = std::snprintf(out, sizeof out, "%.*s: %s", static_cast<int>(what.size()),
                              what.data(), std::strerror(error));
  return {out, std::min(static_cast<size_t>(std::max(n, 0)), sizeof out - 1)};
}

}  // namespace

const char* program_name = "deriv";

sigset_t set_up_signals() {
  sigset_t changed;
  sigemptyset(&changed);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  for (int s : write_signals) {
    sigaction(s, &ignore, nullptr);
    sigaddset(&changed, s);
  }
  struct sigaction catcher = {};
  catcher.sa_handler = on_ending_signal;
  sigemptyset(&catcher.sa_mask);
  const sigset_t ending = ending_set();
  for (int s = 1; s < NSIG; ++s) {
    if (sigismember(&ending, s) != 1) continue;
    struct sigaction before = {};
    sigaction(s, nullptr, &before);
    if (before.sa_handler == SIG_IGN) continue;  // nohup's, and the user's, choice
    sigaction(s, &catcher, nullptr);
    sigaddset(&changed, s);
  }
  return changed;
}

void block_ending_signals() {
  const sigset_t set = ending_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void unblock_ending_signals() {
  const sigset_t set = ending_set();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void remove_on_end(int dir, const char* name) {
  noted_dir = dir;
  const size_t n = std::min(std::strlen(name), sizeof noted_name - 1);
  std::memcpy(noted_name, name, n);
  noted_name[n] = '\0';
  noted = 1;
}

void keep_file() { noted = 0; }

void diagnose(std::string_view what, std::string_view cause) {
  // One line, in one write, built without allocating: memory may be what ran out.
  char line[512];
  size_t n = 0;
  for (std::string_view part : {std::string_view(program_name), std::string_view(": "), what,
                                std::string_view(": "), cause}) {
    const size_t take = std::min(part.size(), sizeof line - 1 - n);
    std::memcpy(line + n, part.data(), take);
    n += take;
  }
  line[n++] = '\n';
  // Nothing is left to tell a failure of the error stream to.
  [[maybe_unused]] ssize_t written = write(STDERR_FILENO, line, n);
}

void diagnose(std::string_view what, std::string_view cause, int error) {
  char text[256];
  diagnose(what, with_error(text, cause, error));
}

void fatal(std::string_view stream, std::string_view cause) {
  // A folder that keeps every name (append-only) may keep the temporary file too: the
  // one line then says so, and where it is.
  const bool left = noted != 0 && unlinkat(noted_dir, noted_name, 0) != 0 && errno != ENOENT;
  noted = 0;
  if (!left) {
    diagnose(stream, cause);
  } else {
    char line[512];
    const int n = std::snprintf(line, sizeof line, "%.*s; the temporary file %s is left beside it",
                                static_cast<int>(cause.size()), cause.data(), noted_name);
    diagnose(stream, {line, std::min(static_cast<size_t>(std::max(n, 0)), sizeof line - 1)});
  }
  std::exit(EXIT_FAILURE);
}

void fatal(std::string_view stream, std::string_view what, int error) {
  char cause[256];
  fatal(stream, with_error(cause, what, error));
}

}  // namespace posix
