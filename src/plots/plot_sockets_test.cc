/*
 * Checks which XDG_RUNTIME_DIR values keep_plot_sockets_private turns into TMPDIR, on real folders
 * made in a scratch folder. The first test sets both variables, makes the call and reads TMPDIR
 * back, with the old values held in SavedVariable objects. The second needs root: a forked child
 * gives up root's effective id, makes the call and hands its verdict back as an exit status.
 */
#include "plots/plot_sockets.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "testkit/environment.h"
#include "testkit/faults.h"
#include "testkit/scratch.h"

namespace plots {
namespace {

TEST(PlotSockets, OnlyAPrivateSessionFolderOfTheUsersOwnBecomesTmpdir) {
  const testkit::SavedVariable tmpdir("TMPDIR");
  const testkit::SavedVariable session("XDG_RUNTIME_DIR");
  testkit::ScratchFolder scratch;
  ASSERT_NO_FATAL_FAILURE(scratch.create("deriv_plot_sockets_test"));
  const std::string& top = scratch.path();
  const std::string own = top + "/own";
  const std::string shared = top + "/shared";
  const std::string group = top + "/group";
  const std::string sticky = top + "/sticky";
  const std::string link = top + "/link";
  const std::string file = top + "/file";
  const std::string anothers = top + "/anothers";
  ASSERT_EQ(0, mkdir(own.c_str(), 0700));
  ASSERT_EQ(0, mkdir(shared.c_str(), 0700));
  // The umask may take bits from mkdir's mode: under 022, 0777 would become 0755, a folder only
  // its owner can add to, which would pass. chmod sets the bits exactly.
  ASSERT_EQ(0, chmod(shared.c_str(), 0777));
  ASSERT_EQ(0, mkdir(group.c_str(), 0700));
  ASSERT_EQ(0, chmod(group.c_str(), 0770));
  ASSERT_EQ(0, mkdir(sticky.c_str(), 0700));
  ASSERT_EQ(0, chmod(sticky.c_str(), 01777));
  // The link leads to the one folder that passes, so only the lstat of the link itself can refuse
  // it.
  ASSERT_EQ(0, symlink(own.c_str(), link.c_str()));
  ASSERT_EQ(0, close(creat(file.c_str(), 0600)));
  ASSERT_EQ(0, mkdir(anothers.c_str(), 0700));
  // Another user's folder can be made only by root.
  const bool as_root = geteuid() == 0 && chown(anothers.c_str(), 65534, 65534) == 0;

  // Each case: TMPDIR and XDG_RUNTIME_DIR before, and TMPDIR after (null: unset).
  struct Case {
    const char* tmpdir;
    std::string runtime;
    const char* want;
  } cases[] = {
      {nullptr, own, own.c_str()}, {"", own, own.c_str()},    {"/mine", own, "/mine"},
      {nullptr, shared, nullptr},  {nullptr, group, nullptr}, {nullptr, sticky, nullptr},
      {nullptr, link, nullptr},    {nullptr, file, nullptr},  {nullptr, top + "/missing", nullptr},
      {nullptr, "own", nullptr},   {nullptr, "", nullptr},
  };
  for (const Case& c : cases) {
    // Set anew for each case, since an accepted folder stays in TMPDIR and would make the next
    // call return at once.
    ASSERT_TRUE(tmpdir.set(c.tmpdir));
    ASSERT_TRUE(session.set(c.runtime.c_str()));
    keep_plot_sockets_private();
    const char* now = std::getenv("TMPDIR");
    if (c.want == nullptr) {
      EXPECT_TRUE(now == nullptr || *now == '\0') << c.runtime << ": " << now;
    } else {
      EXPECT_STREQ(c.want, now) << c.runtime;
    }
  }
  // The table's runtime is a string and can't be null, so an unset XDG_RUNTIME_DIR is tried here.
  ASSERT_TRUE(tmpdir.set(nullptr));
  ASSERT_TRUE(session.set(nullptr));
  keep_plot_sockets_private();
  EXPECT_EQ(nullptr, std::getenv("TMPDIR"));
  if (as_root) {
    ASSERT_TRUE(session.set(anothers.c_str()));
    keep_plot_sockets_private();
    EXPECT_EQ(nullptr, std::getenv("TMPDIR")) << "another user's folder";
  }
}

TEST(PlotSockets, RootsSessionFolderIsNotAStudentsOwn) {
  // Run as root, the test would find root's folder the user's own whatever the rule
  // said of its owner: a process of another user's must not take a folder of root's,
  // which the rule trusts, for its own session folder, where gnuplot makes a socket.
  if (geteuid() != 0) GTEST_SKIP() << "only root may make a folder of root's for another user";
  if (testkit::no_fork()) GTEST_SKIP() << "a forked test process hangs under this emulator";
  testkit::ScratchFolder scratch;
  ASSERT_NO_FATAL_FAILURE(scratch.create("deriv_plot_sockets_root_test"));
  const std::string roots = scratch.path() + "/roots";
  // The child must still get through the scratch folder without root: if lstat failed there,
  // TMPDIR would stay unset and the test would pass without reaching the owner check.
  ASSERT_EQ(0, chmod(scratch.path().c_str(), 0755));
  ASSERT_EQ(0, mkdir(roots.c_str(), 0755));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unsetenv("TMPDIR") != 0 || setenv("XDG_RUNTIME_DIR", roots.c_str(), 1) != 0 ||
        seteuid(65534) != 0)
      _exit(2);
    keep_plot_sockets_private();
    // _exit runs no destructors, so the scratch folder is left to the parent. Status 1 means
    // root's folder was taken, 2 that the setup failed.
    _exit(std::getenv("TMPDIR") == nullptr ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace plots
