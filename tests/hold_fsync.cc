// Preloaded into deriv, holds it inside fsync, the moment its temporary file exists:
// it writes one byte to the FIFO that DERIV_HOLD names, then waits for a signal. A test
// sends its signal then, with no race against the program.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

extern "C" int fsync(int fd) {
  if (const char* hold = std::getenv("DERIV_HOLD")) {
    const int fifo = open(hold, O_WRONLY);
    if (fifo >= 0 && write(fifo, "x", 1) == 1) {
      close(fifo);
      for (;;) pause();
    }
  }
  return static_cast<int>(syscall(SYS_fsync, fd));
}
