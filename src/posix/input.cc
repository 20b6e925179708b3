#include "posix/input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "posix/fatal.h"
#include "posix/ready.h"

namespace posix {

using textio::describe;
using textio::Read;
using textio::read_failure;
using textio::ReadKind;
namespace {

/// Runs the read begun on in.scanner until it settles, reading fd as it needs bytes.
Read run(Input& in) {
  while (!in.scanner.settled()) {
    if (in.start == in.end) {
      ssize_t n = in.read(in.fd, in.buffer, sizeof in.buffer);
      if (n > 0) {
        in.start = 0;
        in.end = static_cast<size_t>(n);
      } else if (n == 0) {
        in.scanner.end_of_input();
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // Standard input left non-blocking by an earlier program: wait as a blocking
        // read would.
        if (!wait_ready(in.fd, POLLIN)) return read_failure(std::strerror(errno));
      } else if (errno != EINTR) {
        return read_failure(std::strerror(errno));
      }
      continue;
    }
    in.start += in.scanner.feed({in.buffer + in.start, in.end - in.start});
  }
  return in.scanner.result();
}

/// Console input, read by the program's reads one after the other.
Input console;

/// At the program's end, whatever ends it, what was read ahead goes back to the input.
void give_back_console() { give_back(console); }

/// Console input, set up at its first read.
Input& console_input() {
  if (console.read == nullptr) {
    console = input_from(STDIN_FILENO);
    std::atexit(give_back_console);
  }
  return console;
}

}  // namespace

Input input_from(int fd) {
  Input in;
  in.fd = fd;
  in.read = ::read;
  return in;
}

Read read_integer_from(Input& in) {
  in.scanner.begin_integer();
  return run(in);
}

Read skip_line_from(Input& in) {
  in.scanner.begin_skip();
  return run(in);
}

void give_back(Input& in) {
  // On a pipe or a terminal there is nothing to give back, and lseek says so.
  if (in.end > in.start && lseek(in.fd, -static_cast<off_t>(in.end - in.start), SEEK_CUR) >= 0)
    in.start = in.end;
}

std::optional<int32_t> read_integer() {
  Read read = read_integer_from(console_input());
  if (read.kind == ReadKind::failure) fatal("console input", describe(read).view());
  if (read.kind == ReadKind::empty) return std::nullopt;
  return read.value;
}

void skip_line() {
  Read read = skip_line_from(console_input());
  if (read.kind == ReadKind::failure) fatal("console input", describe(read).view());
}

}  // namespace posix
