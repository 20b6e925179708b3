#include "posix/fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "testkit/faults.h"

namespace posix {
namespace {

using testkit::Fault;
using testkit::fault;

/// A new descriptor, of the null device.
int open_null() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

/// Whether fd is an open descriptor.
bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(Fd, ADescriptorIsClosedWhenItsLastOwnerGoes) {
  // Each case: what is done with an Fd that holds a new descriptor, given an owner
  // that outlives it, and whether the descriptor is still open when the Fd has gone.
  struct Case {
    const char* what;
    void (*act)(Fd& held, Fd& outliving);
    bool open;
  } cases[] = {
      {"nothing", [](Fd&, Fd&) {}, false},
      {"released", [](Fd& held, Fd& outliving) { outliving = Fd(held.release()); }, true},
      {"moved to the outliving owner", [](Fd& held, Fd& outliving) { outliving = std::move(held); },
       true},
      {"moved into a new owner that goes with it",
       [](Fd& held, Fd&) { const Fd taker(std::move(held)); }, false},
      {"replaced by another", [](Fd& held, Fd&) { held = Fd(open_null()); }, false},
      {"closed by hand", [](Fd& held, Fd&) { EXPECT_EQ(0, held.close()); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fd outliving;
    int fd = -1;
    {
      Fd held(open_null());
      fd = held.get();
      ASSERT_GE(fd, 0);
      c.act(held, outliving);
    }
    EXPECT_EQ(c.open, is_open(fd));
    EXPECT_EQ(c.open, outliving.get() == fd);
  }
}

TEST(Fd, ADescriptorClosedByHandIsNotClosedAgain) {
  // A failed close still frees the number, which the next open takes: the Fd must not
  // close that one when it goes.
  Fd held(open_null());
  const int fd = held.get();
  ASSERT_GE(fd, 0);
  fault = {"close", EIO, 1};
  EXPECT_EQ(-1, held.close());
  EXPECT_EQ(EIO, errno);
  fault = Fault();
  EXPECT_EQ(-1, held.get());
  const Fd next(open_null());
  ASSERT_EQ(fd, next.get());
  { const Fd gone = std::move(held); }
  EXPECT_TRUE(is_open(fd));
}

TEST(Fd, ClosingKeepsErrno) {
  // The error of the call that failed, read after the Fd has gone, is still that call's,
  // even when the close fails too.
  errno = 0;
  {
    const Fd held(open_null());
    ASSERT_GE(held.get(), 0);
    errno = ENOSPC;
    fault = {"close", EIO, 1};
  }
  EXPECT_EQ(ENOSPC, errno);
  EXPECT_EQ(0, fault.count);  // the close was made, and failed
  fault = Fault();
}

}  // namespace
}  // namespace posix
