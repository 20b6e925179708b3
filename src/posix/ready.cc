/*
 * Polls one descriptor with no timeout.
 */
#include "posix/ready.h"

#include <poll.h>

#include <cerrno>

namespace posix {

bool wait_ready(int fd, short events) {
  pollfd p = {fd, events, 0};
  int ready = 0;
  while ((ready = poll(&p, 1, -1)) == -1 && errno == EINTR) {
  }
  // POLLERR, POLLHUP or POLLNVAL alone also makes this 1.
  return ready == 1;
}

}  // namespace posix
