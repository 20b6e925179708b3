#include "console/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "console/fault_test.h"

namespace textio {
namespace {

TEST(Output, WriteAllWritesEveryByteOnceInOrder) {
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
    FILE* file = std::tmpfile();
    ASSERT_NE(nullptr, file);
    fault = c.fault;
    const int error = write_all(fileno(file), text.data(), text.size());
    fault = Fault();
    EXPECT_EQ(c.error, error);
    std::string got(text.size() + 1, '\0');
    ASSERT_EQ(0, lseek(fileno(file), 0, SEEK_SET));
    got.resize(static_cast<size_t>(read(fileno(file), got.data(), got.size())));
    EXPECT_EQ(c.error == 0 ? text : "", got);
    std::fclose(file);
  }
}

TEST(Output, AStreamThatCannotBeWaitedForFails) {
  // A non-blocking pipe that is full: the wait for room fails, and the failure is
  // given back, not waited on again.
  int pipe_ends[2];
  ASSERT_EQ(0, pipe2(pipe_ends, O_NONBLOCK));
  const std::string block(1 << 20, 'x');
  fault = {"poll", ENOMEM, 1};
  EXPECT_EQ(ENOMEM, write_all(pipe_ends[1], block.data(), block.size()));
  fault = Fault();
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

}  // namespace
}  // namespace textio
