// Faults made on purpose in the system calls of posix, save and plots, for their tests:
// the test binary is linked with the calls wrapped (ld --wrap), and each wrapper fails
// where the armed fault says, else does the call.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <vector>

namespace testkit {

/// The fault armed: after skip calls of call that go through, the next count fail with
/// error, or, for write, each writes at most limit bytes.
struct Fault {
  const char* call = nullptr;  ///< "fchmod", "fchown", "fsync", "close", "open", "openat"
                               ///< (with O_EXCL or O_TMPFILE only), "poll", "fgetxattr",
                               ///< "fsetxattr", "fremovexattr", "FS_IOC_SETFLAGS",
                               ///< "FS_IOC_GETFLAGS" (ioctl's), "renameat", "linkat", "write",
                               ///< "fallocate", "pthread_create", "posix_spawnattr_init",
                               ///< "posix_spawnattr_setsigdefault",
                               ///< "posix_spawnattr_setflags".
  int error = 0;               ///< The error number of a failing call.
  int count = 0;               ///< How many calls fail; the rest go through.
  size_t limit = 0;            ///< For write: the most bytes one call takes (0: no limit).
  int skip = 0;                ///< How many calls go through before those that fail.
};

/// The armed fault; tests set it, and clear it when done.
extern Fault fault;

/// A second fault, armed beside the first where a test needs two calls to fail.
extern Fault second_fault;

/// What the wrapped thread calls saw, for the thread pool's tests: a test clears it,
/// runs the pool, and reads it.
struct ThreadLog {
  std::vector<pthread_t> started;  ///< Each thread started, in order.
  std::vector<size_t> stacks;      ///< The stack size each start asked for; 0: the default.
  std::vector<pthread_t> joined;   ///< Each thread joined, in order.
  int unknown_joins = 0;           ///< Joins of a thread never started, not passed on.
};

/// The log of the thread calls.
extern ThreadLog thread_log;

/// Whether a forked test process cannot be run here (under an emulator that hangs in
/// one): the tests that fork skip then.
bool no_fork();

}  // namespace testkit
