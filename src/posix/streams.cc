#include "posix/streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "posix/fatal.h"

namespace posix {

void open_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is fd itself, those below it being open by now. Not closed
    // on exec: the plot commands get the same streams.
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened == fd) continue;
    if (opened >= 0) close(opened);
    fatal("/dev/null", "cannot open it for a closed standard stream", opened < 0 ? errno : EBADF);
  }
}

}  // namespace posix
