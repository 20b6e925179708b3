// Faults made on purpose in the system calls of the console's I/O, for its unit tests:
// the test binary is linked with the calls wrapped (ld --wrap), and each wrapper fails
// where the armed fault says, else does the call.
#pragma once

#include <cstddef>

namespace testkit {

/// The fault armed: the next count calls of call fail with error, or, for write, each
/// writes at most limit bytes.
struct Fault {
  const char* call = nullptr;  ///< "fchmod", "fchown", "fsync", "close", "open", "openat"
                               ///< (with O_EXCL only), "poll", "fsetxattr", "renameat",
                               ///< "write".
  int error = 0;               ///< The error number of a failing call.
  int count = 0;               ///< How many calls fail; the rest go through.
  size_t limit = 0;            ///< For write: the most bytes one call takes (0: no limit).
};

/// The armed fault; tests set it, and clear it when done.
extern Fault fault;

/// Whether a forked test process cannot be run here (under an emulator that hangs in
/// one): the tests that fork skip then.
bool no_fork();

}  // namespace testkit
