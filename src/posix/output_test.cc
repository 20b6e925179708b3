#include "posix/output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "testkit/faults.h"
#include "testkit/scratch.h"

namespace posix {
namespace {

using testkit::fault;
using testkit::no_fork;
using textio::text_item;

/// What the file fd holds, from its start.
std::string written(int fd) {
  std::string got(4096, '\0');
  got.resize(static_cast<size_t>(std::max<ssize_t>(0, pread(fd, got.data(), got.size(), 0))));
  return got;
}

TEST(Output, ARecordIsWrittenAtOnceOrHeldUntilTheNextHasNoRoom) {
  // Each case: the stream's buffer size (0: none, as the console's), then, after each
  // of the records " a", " b", " c" (3 bytes each, at most 4 as the bound reckons),
  // what the stream has written and how much it holds.
  struct Case {
    size_t buffer;
    const char* after[3];
    size_t held[3];
  } cases[] = {
      {0, {" a\n", " a\n b\n", " a\n b\n c\n"}, {0, 0, 0}},
      {4, {"", " a\n", " a\n b\n"}, {3, 3, 3}},
      {7, {"", "", " a\n b\n"}, {3, 6, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buffer);
    const int fd = testkit::scratch_file();
    ASSERT_GE(fd, 0);
    std::string buffer(c.buffer, '\0');
    OutStream out{fd, "data", {buffer.data(), buffer.size()}};
    for (int i = 0; i < 3; ++i) {
      write_record(out, {text_item(std::string(1, static_cast<char>('a' + i)))});
      EXPECT_EQ(c.after[i], written(fd)) << i;
      EXPECT_EQ(c.held[i], out.used) << i;
    }
    close(fd);
  }
}

TEST(Output, AFailureEndsTheProgramNamingTheStream) {
  if (no_fork()) GTEST_SKIP() << "a forked test process hangs under this emulator";
  // Each case: the buffer's size, whether the stream is held whole, whether its writes
  // fail, and the one line the program ends with, after the third record.
  struct Case {
    size_t buffer;
    bool whole;
    bool fails;
    const char* says;
  } cases[] = {
      {0, false, true, "^deriv: data: cannot write: Input/output error\n$"},
      {4, false, true, "^deriv: data: cannot write: Input/output error\n$"},
      {3, false, false, "^deriv: data: cannot write: the record is too long\n$"},
      {7, true, false, "^deriv: data: cannot write: the table is too long to be held whole\n$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const int fd = testkit::scratch_file();
    ASSERT_GE(fd, 0);
    std::string buffer(c.buffer, '\0');
    OutStream out{fd, "data", {buffer.data(), buffer.size()}, 0, c.whole};
    const auto three = [&] {
      if (c.fails) fault = {"write", EIO, 1};
      for (const char* item : {"a", "b", "c"}) write_record(out, {text_item(item)});
      _exit(0);
    };
    EXPECT_EXIT(three(), ::testing::ExitedWithCode(1), c.says);
    close(fd);
  }
}

}  // namespace
}  // namespace posix
