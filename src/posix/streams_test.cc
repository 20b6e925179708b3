#include "posix/streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "testkit/faults.h"

namespace posix {
namespace {

using testkit::no_fork;

/// Whether fd is open on the null device.
bool on_null(int fd) {
  struct stat st = {};
  struct stat null = {};
  return fstat(fd, &st) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) &&
         st.st_rdev == null.st_rdev;
}

/// In a process whose standard streams were those of closed (bit n for descriptor n)
/// before open_standard_streams: which streams are wrong, bit by bit, and 8 where a
/// file opened now takes a stream's number.
int wrong_streams(int closed) {
  int wrong = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    const int flags = fcntl(fd, F_GETFL);
    const bool want_null = (closed >> fd & 1) != 0;
    // A filled stream must fail at its first use, so that the run cannot pass for one
    // that worked: a read of input, a write of output.
    char byte = 'x';
    const auto fails = [&] { return (fd == 0 ? read(fd, &byte, 1) : write(fd, &byte, 1)) == -1; };
    if (flags < 0 || on_null(fd) != want_null || (want_null && !fails())) wrong |= 1 << fd;
  }
  if (open("/dev/zero", O_RDONLY) <= 2) wrong |= 8;
  return wrong;
}

TEST(Streams, EachClosedStandardStreamGetsTheNullDevice) {
  if (no_fork()) GTEST_SKIP() << "a forked test process hangs under this emulator";
  // Each case: the standard streams closed at the start (bit n for descriptor n). In a
  // process of its own, each closed one must then be open on the null device, for
  // writing (input) or reading (output), so that its first use fails, and each open one
  // as it was; a file opened after has a number of its own. The process's exit status says which
  // failed.
  for (const int closed : {0, 1, 2, 4, 7, 5}) {
    SCOPED_TRACE("closed: " + std::to_string(closed));
    // What each stream is before, to compare with: a pipe's ends here, not a terminal.
    int ends[2];
    ASSERT_EQ(0, pipe(ends));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int fd = 0; fd <= 2; ++fd) dup2(fd == 0 ? ends[0] : ends[1], fd);
      close(ends[0]);
      close(ends[1]);
      for (int fd = 0; fd <= 2; ++fd) {
        if ((closed >> fd & 1) != 0) close(fd);
      }
      open_standard_streams();
      _exit(wrong_streams(closed));
    }
    close(ends[0]);
    close(ends[1]);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status)) << "the streams that are wrong, bit by bit";
  }
}

}  // namespace
}  // namespace posix
