// Waiting until a stream is ready, for the reads and writes of a stream that an earlier
// program left non-blocking: they wait as a blocking call would.
#pragma once

namespace posix {

/// Waits until fd is ready for events (poll's POLLIN or POLLOUT), however often a
/// signal interrupts the wait; false, with errno set, where the wait itself fails.
bool wait_ready(int fd, short events);

}  // namespace posix
