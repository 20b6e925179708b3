// Preloaded into deriv, holds it inside the fsync of a regular file, the moment its new
// content is complete: it writes one byte to the FIFO that DERIV_HOLD names, then waits
// for a byte on the FIFO that DERIV_RELEASE names, or, where none is named, for a
// signal. A test acts then, with no race against the program. Where DERIV_NO_TMPFILE is
// set, it refuses to make an unnamed file, as a file system without them does, so that
// the temporary file has a name from the start.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

extern "C" int fsync(int fd) {
  struct stat st = {};
  const char* hold = std::getenv("DERIV_HOLD");
  if (hold != nullptr && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const int fifo = open(hold, O_WRONLY);
    if (fifo >= 0 && write(fifo, "x", 1) == 1) {
      close(fifo);
      const char* release = std::getenv("DERIV_RELEASE");
      const int back = release != nullptr ? open(release, O_RDONLY) : -1;
      char byte = 0;
      // A signal the program ignores never breaks off the wait natively, but under
      // qemu-user its own handler may: the read is then begun again.
      ssize_t got = -1;
      if (back >= 0) {
        do {
          got = read(back, &byte, 1);
        } while (got < 0 && errno == EINTR);
      }
      if (got != 1) {
        for (;;) pause();
      }
      close(back);
    }
  }
  return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" int openat(int dir, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list rest;
    va_start(rest, flags);
    mode = va_arg(rest, mode_t);
    va_end(rest);
  }
  if ((flags & O_TMPFILE) == O_TMPFILE && std::getenv("DERIV_NO_TMPFILE") != nullptr) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return static_cast<int>(syscall(SYS_openat, dir, path, flags, mode));
}
