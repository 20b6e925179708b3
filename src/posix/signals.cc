#include "posix/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace posix {
namespace {

// The file to remove if the program ends before it is in place. The signal handler
// reads it, so it is plain data, written only while the ending signals are blocked or
// while noted is not set.
volatile sig_atomic_t noted = 0;
int noted_dir = -1;  ///< The note's own descriptor of the file's folder.
char noted_name[NAME_MAX + 1];

/// Drops the note, then closes its folder, which a handler no longer reads.
void drop_note() {
  noted = 0;
  if (noted_dir >= 0) close(noted_dir);
  noted_dir = -1;
}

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

}  // namespace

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

int remove_on_end(int dir, const char* name) {
  const int folder = fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (folder < 0) return errno;
  drop_note();
  noted_dir = folder;
  const size_t n = std::min(std::strlen(name), sizeof noted_name - 1);
  std::memcpy(noted_name, name, n);
  noted_name[n] = '\0';
  noted = 1;
  return 0;
}

void keep_file() { drop_note(); }

const char* remove_noted_file() {
  const bool left = noted != 0 && unlinkat(noted_dir, noted_name, 0) != 0 && errno != ENOENT;
  drop_note();
  return left ? noted_name : nullptr;
}

}  // namespace posix
