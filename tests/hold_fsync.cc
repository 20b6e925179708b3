// Preloaded into deriv, holds it inside the fsync of a regular file, the moment its new
// content is complete: it writes one byte to the FIFO that DERIV_HOLD names, then waits
// for a byte on the FIFO that DERIV_RELEASE names, or, where none is named, for a
// signal. A test acts then, with no race against the program.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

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
      if (back < 0 || read(back, &byte, 1) != 1) {
        for (;;) pause();
      }
      close(back);
    }
  }
  return static_cast<int>(syscall(SYS_fsync, fd));
}
