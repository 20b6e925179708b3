// Preloaded into deriv, makes every fchmod fail as a file system that refuses a mode
// would, for the test that a save which cannot keep the old mode leaves the old file.
#include <sys/stat.h>

#include <cerrno>

extern "C" int fchmod(int /*fd*/, mode_t /*mode*/) {
  errno = EPERM;
  return -1;
}
