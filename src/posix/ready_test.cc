#include "posix/ready.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "testkit/faults.h"

namespace posix {
namespace {

using testkit::Fault;
using testkit::fault;

TEST(Ready, AWaitThatASignalInterruptsIsWaitedAgain) {
  // Each case: the fault of poll, and whether the wait ends ready; a pipe with a byte
  // in it is ready for both ends' events at once.
  struct Case {
    Fault fault;
    bool ready;
  } cases[] = {
      {{}, true},
      {{"poll", EINTR, 3}, true},
      {{"poll", ENOMEM, 1}, false},
  };
  int ends[2];
  ASSERT_EQ(0, pipe2(ends, O_CLOEXEC));
  ASSERT_EQ(1, write(ends[1], "x", 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault.error);
    for (const auto& [fd, events] : {std::pair{ends[0], POLLIN}, std::pair{ends[1], POLLOUT}}) {
      fault = c.fault;
      errno = 0;
      EXPECT_EQ(c.ready, wait_ready(fd, static_cast<short>(events)));
      if (!c.ready) {
        EXPECT_EQ(c.fault.error, errno);
      }
      fault = Fault();
    }
  }
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
}  // namespace posix
