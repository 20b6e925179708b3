#include "posix/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "testkit/faults.h"
#include "testkit/scratch.h"

namespace posix {
namespace {

using testkit::Fault;
using testkit::fault;
using testkit::no_fork;
using testkit::scratch_file;

TEST(WriteAll, WritesEveryByteOnceInOrder) {
  // Each case: the fault on the way, and the error write_all must give (0: none).
  struct Case {
    Fault fault;
    int error;
  } cases[] = {
      {{"write", 0, 0, 7}, 0},    // each write cut short: the rest goes next
      {{"write", EINTR, 3}, 0},   // interrupted: tried again
      {{"write", EAGAIN, 2}, 0},  // full for now: waited for, then written
      {{"write", EIO, 1}, EIO},   // a failure, reported
  };
  std::string text;
  for (int i = 0; i < 1000; ++i) text += std::to_string(i) + ",";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fault.error) + " " + std::to_string(c.fault.limit));
    const int file = scratch_file();
    ASSERT_GE(file, 0);
    fault = c.fault;
    const int error = write_all(file, text.data(), text.size());
    fault = Fault();
    EXPECT_EQ(c.error, error);
    std::string got(text.size() + 1, '\0');
    ASSERT_EQ(0, lseek(file, 0, SEEK_SET));
    got.resize(static_cast<size_t>(read(file, got.data(), got.size())));
    EXPECT_EQ(c.error == 0 ? text : "", got);
    close(file);
  }
}

TEST(WriteAll, AStreamThatCannotBeWaitedForFails) {
  if (no_fork()) GTEST_SKIP() << "a forked test process hangs under this emulator";
  // A non-blocking pipe that is full: the wait for room fails, and the failure is
  // given back, not waited on again. In a process of its own, which an alarm ends
  // should the write loop on.
  int pipe_ends[2];
  ASSERT_EQ(0, pipe2(pipe_ends, O_NONBLOCK));
  const std::string block(1 << 20, 'x');
  const auto fill = [&] {
    alarm(10);
    fault = {"poll", ENOMEM, 1};
    _exit(write_all(pipe_ends[1], block.data(), block.size()));
  };
  EXPECT_EXIT(fill(), ::testing::ExitedWithCode(ENOMEM), "");
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

}  // namespace
}  // namespace posix
