#include "posix/streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "posix/fatal.h"

namespace posix {

void open_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is fd itself, those below it being open by now. Opened the
    // wrong way round, so that the first read or write fails and the run ends with a
    // failure rather than throwing its report away and passing for one that worked. Not
    // closed on exec: the plot commands get the same streams.
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (opened == fd) continue;
    if (opened >= 0) close(opened);
    fatal("/dev/null", "cannot open it for a closed standard stream", opened < 0 ? errno : EBADF);
  }
}

}  // namespace posix
