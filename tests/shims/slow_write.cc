// Preloaded into deriv, writes a regular file slowly, 4 KiB at a time with a pause in
// between, so that two runs that save at once overlap in their writing whatever the
// machine's speed: the test of exclusive in-place saves.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  struct stat st = {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size > 4096) {
    const timespec pause = {0, 2000000};
    nanosleep(&pause, nullptr);
    size = 4096;  // a short write: the program writes the rest next
  }
  return syscall(SYS_write, fd, data, size);
}
