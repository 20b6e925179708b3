// Writing a block of bytes whole: every write checked to its last byte, retried when a
// signal interrupts it, and, on a stream left non-blocking, waiting until the stream can
// take more, as a blocking write would.
#pragma once

#include <cstddef>

namespace posix {

/// Writes the size bytes at data to fd, all of them; returns 0 or the error number.
int write_all(int fd, const char* data, size_t size);

}  // namespace posix
