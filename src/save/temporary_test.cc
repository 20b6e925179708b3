#include "save/temporary.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "posix/fatal.h"
#include "posix/signals.h"
#include "save/replace.h"
#include "testkit/faults.h"
#include "testkit/files.h"
#include "testkit/saves.h"
#include "testkit/scratch.h"

namespace save {
namespace {

using testkit::content;
using testkit::Fault;
using testkit::fault;
using testkit::info;
using testkit::names;
using testkit::no_fork;
using testkit::put;
using testkit::replace;

/// A scratch folder as the working folder of each test, with a known umask.
class Temporary : public testkit::InScratchFolder {
 protected:
  Temporary() : InScratchFolder("deriv_temporary_test") {}
};

TEST_F(Temporary, TheTemporaryFileIsMadeBesideTheTarget) {
  // A link into another file system: the temporary must be beside the target, where
  // the rename can put it in place. Each case: the fault of the unnamed file's
  // creation, none or one that forces a named temporary file.
  ASSERT_EQ(0, mkdir("other", 0755));
  if (mount("deriv_test", "other", "tmpfs", 0, nullptr) != 0)
    GTEST_SKIP() << "no file system of its own can be mounted here: " << std::strerror(errno);
  const std::string target = scratch_.path() + "/other/table";
  ASSERT_EQ(0, symlink(target.c_str(), "data"));
  for (const Fault& forced : {Fault(), Fault{"openat", EOPNOTSUPP, 1}}) {
    SCOPED_TRACE(forced.call == nullptr ? "unnamed" : "named");
    put(target, "old\n");
    fault = forced;
    Replacement r;
    const ReplaceError begun = begin_replacement("data", r);
    fault = Fault();
    EXPECT_EQ(nullptr, begun.what) << std::strerror(begun.error);
    if (begun.what == nullptr) {
      EXPECT_EQ(forced.call == nullptr ? Via::unnamed : Via::named, r.via);
      struct stat made = {};
      ASSERT_EQ(0, fstat(r.fd.get(), &made));
      EXPECT_EQ(info("other").st_dev, made.st_dev);
      // The target, and the temporary where it has a name yet.
      EXPECT_EQ(r.via == Via::unnamed ? 1u : 2u, names("other").size());
      EXPECT_EQ((std::vector<std::string>{"data", "other"}), names("."));
      EXPECT_EQ(nullptr, finish_replacement(r, nullptr, 0).what);
      EXPECT_EQ("", content(target));
      EXPECT_EQ(std::vector<std::string>{"table"}, names("other"));
    }
  }
  ASSERT_EQ(0, umount("other"));
}

TEST_F(Temporary, TheNewContentHasNoNameUntilItIsOnTheDisk) {
  // Where the file system makes unnamed files, the new content gets its name only once
  // it is complete and on the disk, so that a program killed before (SIGKILL, which no
  // handler sees) leaves nothing; where it makes none, the temporary file is named at
  // once. Each case: the fault of the unnamed file's creation, and the names in the
  // folder while the content is written.
  const int probe = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe < 0) GTEST_SKIP() << "no unnamed files here: " << std::strerror(errno);
  close(probe);
  struct Case {
    Fault fault;
    size_t names;
  } cases[] = {{{}, 1},
               {{"openat", EOPNOTSUPP, 1}, 2},
               // A kernel that knows no unnamed file takes the flag for a folder's open.
               {{"openat", EISDIR, 1}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    put("data", "old\n");
    fault = c.fault;
    Replacement r;
    ASSERT_EQ(nullptr, begin_replacement("data", r).what);
    fault = Fault();
    EXPECT_EQ(c.names, names(".").size());
    EXPECT_EQ(c.names == 1 ? Via::unnamed : Via::named, r.via);
    EXPECT_EQ(nullptr, finish_replacement(r, "new\n", 4).what);
    EXPECT_EQ("new\n", content("data"));
    EXPECT_EQ(std::vector<std::string>{"data"}, names("."));
  }
}

TEST_F(Temporary, AKillRemovesTheNamedTemporaryBesideALinkedFile) {
  if (no_fork()) GTEST_SKIP() << "a forked test process hangs under this emulator";
  // data leads to sub/table: the named temporary is made in sub, and a kill (an ending
  // signal) or a failed run while it is there must remove it there, not look for it in
  // the working folder. Each case: the signal, or 0 for the failure's end.
  ASSERT_EQ(0, mkdir("sub", 0755));
  ASSERT_EQ(0, symlink("sub/table", "data"));
  for (const int end : {SIGTERM, 0}) {
    SCOPED_TRACE(end);
    put("sub/table", "old\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      posix::set_up_signals();
      fault = {"openat", EOPNOTSUPP, 1};
      Replacement r;
      if (begin_replacement("data", r).what != nullptr || r.via != Via::named) _exit(2);
      if (end != 0) raise(end);
      _exit(posix::remove_noted_file() == nullptr ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    if (end != 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == end) << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(std::vector<std::string>{"table"}, names("sub"));
    EXPECT_EQ("old\n", content("sub/table"));
  }
}

TEST_F(Temporary, ALongNameGetsATemporaryNameThatFits) {
  const std::string longest(250, 'n');
  put(longest, "old\n");
  ASSERT_EQ(0, symlink(longest.c_str(), "data"));
  replace("data", "new\n");
  EXPECT_EQ("new\n", content(longest));
  EXPECT_EQ(2u, names(".").size());
}

TEST_F(Temporary, TheProgramsEndNamesATemporaryFileThatCannotBeRemoved) {
  if (no_fork()) GTEST_SKIP() << "a forked test process hangs under this emulator";
  // A folder that came to keep every name after the temporary file was made there, under
  // its name (the file system makes no unnamed one): the one line of the failure says
  // what is left.
  Replacement r;
  fault = {"openat", EOPNOTSUPP, 1};
  ASSERT_EQ(nullptr, begin_replacement("data", r).what);
  fault = Fault();
  if (std::system("chattr +a . 2>/dev/null") != 0)
    GTEST_SKIP() << "no append-only folders here (chattr +a needs root and a file system "
                    "with the flag)";
  const std::string left = r.temporary;
  EXPECT_EXIT(posix::fatal("data", "cannot write"), ::testing::ExitedWithCode(1),
              "^deriv: data: cannot write; the temporary file \\.data\\.[A-Za-z0-9]{6} is left "
              "beside it\n$");
  ASSERT_EQ(0, std::system("chattr -a ."));
  EXPECT_EQ(std::vector<std::string>{left}, names("."));
  posix::keep_file();  // this process's note; the test's folder goes as a whole
}

}  // namespace
}  // namespace save
