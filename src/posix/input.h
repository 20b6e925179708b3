// Reading the console: the reading rules of textio/scanner.h fed from standard input in
// chunks as they arrive; a failure ends the program with the fatal diagnostic.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "textio/scanner.h"

namespace posix {

/// Where console input comes from: a file descriptor read in chunks, and what was read
/// of it but not taken yet.
struct Input {
  int fd = 0;                                     ///< Where the bytes come from.
  ssize_t (*read)(int, void*, size_t) = nullptr;  ///< The system's read; a test puts in its own.
  size_t start = 0;                               ///< The first byte of buffer not taken yet.
  size_t end = 0;                                 ///< The end of what was read into buffer.
  char buffer[4096] = {};                         ///< The last chunk read.
  textio::Scanner scanner;                        ///< The reading rules, and where they stand.
};

/// An Input over file descriptor fd, read with the system's read.
Input input_from(int fd);

/// Reads one integer from in. A read that finds no data yet waits for it; only the end
/// of input and read errors end the read with a failure.
textio::Read read_integer_from(Input& in);

/// Reads one line of in and discards it; the empty result, or a failure.
textio::Read skip_line_from(Input& in);

/// Moves the offset of a seekable input back to just past the last byte taken, so that
/// the next program to read it starts there, as after the standard utilities.
void give_back(Input& in);

/// Reads one integer from console input; nothing means leave the variable as it was.
std::optional<int32_t> read_integer();

/// Waits until one line has been entered on console input and discards it.
void skip_line();

}  // namespace posix
