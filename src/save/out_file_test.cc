#include "save/out_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "posix/output.h"
#include "testkit/faults.h"
#include "testkit/files.h"
#include "testkit/scratch.h"

namespace save {
namespace {

using testkit::content;
using testkit::names;
using textio::int_item;
using textio::text_item;

/// A scratch folder as the working folder of each test, with a known umask.
class OutFileTest : public testkit::InScratchFolder {
 protected:
  OutFileTest() : InScratchFolder("deriv_out_file_test") {}
};

TEST_F(OutFileTest, TheRecordsReplaceTheOldFileOnlyWhenItIsClosed) {
  testkit::put("data", "old\n");
  OutFile file;
  open_output(file, "data");
  for (int32_t k = 0; k < 3; ++k) posix::write_record(file.out, {text_item("k"), int_item(k)});
  EXPECT_EQ("old\n", content("data"));
  close_output(file);
  EXPECT_EQ(" k           0\n k           1\n k           2\n", content("data"));
  EXPECT_EQ(std::vector<std::string>{"data"}, names("."));
}

TEST_F(OutFileTest, AFailureEndsTheProgramNamingTheFile) {
  if (testkit::no_fork()) GTEST_SKIP() << "a forked test process hangs under this emulator";
  // Each case: how the folder is made, the fault armed once the file is open, and the
  // one line that the save ends with, at its open or at its close; the old file stays.
  struct Case {
    const char* made;
    testkit::Fault fault;
    const char* says;
  } cases[] = {
      {"mkdir data", {}, "^deriv: data: cannot open for writing: Is a directory\n$"},
      {"echo old > data", {"fsync", EIO, 1}, "^deriv: data: cannot write: Input/output error\n$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made);
    ASSERT_EQ(0, std::system(("rm -rf ./* && " + std::string(c.made)).c_str()));
    const auto save = [&] {
      OutFile file;
      open_output(file, "data");
      posix::write_record(file.out, {text_item("new")});
      testkit::fault = c.fault;
      close_output(file);
      _exit(0);
    };
    EXPECT_EXIT(save(), ::testing::ExitedWithCode(1), c.says);
    EXPECT_EQ(std::vector<std::string>{"data"}, names("."));
  }
  EXPECT_EQ("old\n", content("data"));
}

}  // namespace
}  // namespace save
