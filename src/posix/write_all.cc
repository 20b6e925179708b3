#include "posix/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "posix/ready.h"

namespace posix {

int write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      // A stream that an earlier program left non-blocking, and that is full for now.
      if (!wait_ready(fd, POLLOUT)) return errno;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

}  // namespace posix
