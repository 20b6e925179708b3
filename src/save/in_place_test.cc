#include "save/in_place.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "posix/fd.h"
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
using testkit::second_fault;

/// A scratch folder as the working folder of each test, with a known umask.
class InPlace : public testkit::InScratchFolder {
 protected:
  InPlace() : InScratchFolder("deriv_in_place_test") {}
};

TEST_F(InPlace, ALinkToOnesOwnStreamWritesIntoIt) {
  // As ln -s /dev/stdout deriv_data; deriv | cat: the link leads through /proc to a
  // descriptor of the program's own, whose link reads "pipe:[N]", no name at all. Each
  // case: the link's text, the descriptor's number filled in.
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  const posix::Fd reader(ends[0]);
  const posix::Fd writer(ends[1]);
  ASSERT_EQ(0, fcntl(reader.get(), F_SETFL, O_NONBLOCK));
  const std::string fd = std::to_string(writer.get());
  for (const std::string& text : {"/proc/self/fd/" + fd, "/dev/fd/" + fd}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(0, std::system("rm -f data"));
    ASSERT_EQ(0, symlink(text.c_str(), "data"));
    Replacement r;
    const ReplaceError begun = begin_replacement("data", r);
    EXPECT_EQ(nullptr, begun.what) << std::strerror(begun.error);
    if (begun.what == nullptr) {
      EXPECT_TRUE(in_place(r));
      EXPECT_EQ(nullptr, finish_replacement(r, "new\n", 4).what);
    }
    char got[8] = {};
    EXPECT_EQ(4, read(reader.get(), got, sizeof got));
    EXPECT_STREQ("new\n", got);
    EXPECT_TRUE(S_ISLNK(info("data").st_mode));
  }
}

TEST_F(InPlace, WhatIsNoRegularFileIsWrittenInPlace) {
  ASSERT_EQ(0, mkfifo("fifo", 0644));
  const int reader = open("fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Replacement r;
  ASSERT_EQ(nullptr, begin_replacement("fifo", r).what);
  EXPECT_TRUE(in_place(r));
  ASSERT_EQ(nullptr, finish_replacement(r, "new\n", 4).what);
  char got[8] = {};
  EXPECT_EQ(4, read(reader, got, sizeof got));
  EXPECT_STREQ("new\n", got);
  close(reader);
  EXPECT_TRUE(S_ISFIFO(info("fifo").st_mode));
}

TEST_F(InPlace, AnInPlaceSaveIsWholeOrLeavesTheOldTable) {
  // The folder takes no new file, so the table is written in place. Each case: the old
  // table, the fault on the way, what the save must say (null: nothing failed), and
  // what the file must then hold: the new table alone, the old one whole where the
  // save fails before its first byte (no room for the new table, a failed first
  // write), or where a write fails later, the new table's first part alone.
  const std::string longer(100, 'o');
  struct Case {
    std::string old;
    Fault fault;
    const char* says;
    std::string after;
  } cases[] = {
      {longer, {}, nullptr, "new\n"},
      {"o\n", {}, nullptr, "new\n"},
      {"", {}, nullptr, "new\n"},
      {longer, {"fallocate", ENOSPC, 1}, "cannot write", longer},
      {longer, {"fallocate", EDQUOT, 1}, "cannot write", longer},
      // A file system that reserves no room: the new table's length is written first.
      {"o\n", {"fallocate", EOPNOTSUPP, 1}, nullptr, "new\n"},
      {longer, {"write", EIO, 1}, "cannot write", longer},
      {longer, {"write", EIO, 1, 2, 1}, "cannot write", "ne"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.old.size()) + " bytes, " +
                 (c.fault.call != nullptr ? c.fault.call : "no fault"));
    put("data", c.old, 0640);
    const ino_t before = info("data").st_ino;
    fault = {"openat", EACCES, 1};
    Replacement r;
    const ReplaceError begun = begin_replacement("data", r);
    ASSERT_EQ(nullptr, begun.what) << std::strerror(begun.error);
    EXPECT_TRUE(in_place(r));
    fault = c.fault;
    const ReplaceError done = finish_replacement(r, "new\n", 4);
    fault = Fault();
    EXPECT_STREQ(c.says, done.what);
    if (c.says != nullptr) {
      EXPECT_EQ(c.fault.error, done.error);
    }
    EXPECT_EQ(c.after, content("data"));
    EXPECT_EQ(before, info("data").st_ino);
    EXPECT_EQ(std::vector<std::string>{"data"}, names("."));
  }
}

TEST_F(InPlace, AFullDiskLeavesTheOldTableOfAnInPlaceSave) {
  // A file system that is full, and one that is full and reserves no room (its
  // reservation refused as some file systems refuse it): the new table does not fit,
  // and the old one stays whole.
  ASSERT_EQ(0, mkdir("small", 0755));
  if (mount("deriv_test", "small", "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no file system of its own can be mounted here: " << std::strerror(errno);
  const std::string old = "old\n";
  const std::string table(40000, 't');
  for (const bool reserves : {true, false}) {
    SCOPED_TRACE(reserves ? "reserves room" : "reserves no room");
    put("small/data", old);
    // What is left of the file system, taken.
    const int filler = open("small/filler", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(filler, 0);
    const std::string block(4096, 'f');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    close(filler);
    ASSERT_EQ(0, chdir("small"));
    fault = {"openat", EACCES, 1};
    if (!reserves) second_fault = {"fallocate", EOPNOTSUPP, 1};
    Replacement r;
    const ReplaceError begun = begin_replacement("data", r);
    EXPECT_EQ(nullptr, begun.what);
    const ReplaceError done = finish_replacement(r, table.data(), table.size());
    fault = Fault();
    second_fault = Fault();
    ASSERT_EQ(0, chdir(scratch_.path().c_str()));
    EXPECT_STREQ("cannot write", done.what);
    EXPECT_EQ(ENOSPC, done.error);
    EXPECT_EQ(old, content("small/data"));
    // With room, the same save goes through.
    ASSERT_EQ(0, unlink("small/filler"));
    ASSERT_EQ(0, chdir("small"));
    fault = {"openat", EACCES, 1};
    if (!reserves) second_fault = {"fallocate", EOPNOTSUPP, 1};
    EXPECT_EQ(nullptr, begin_replacement("data", r).what);
    EXPECT_EQ(nullptr, finish_replacement(r, table.data(), table.size()).what);
    fault = Fault();
    second_fault = Fault();
    ASSERT_EQ(0, chdir(scratch_.path().c_str()));
    EXPECT_EQ(table, content("small/data"));
  }
  ASSERT_EQ(0, umount("small"));
}

/// Whether /proc/locks shows the process pid blocked, waiting for a lock ("-> FLOCK
/// ... WRITE pid ...").
bool waits_for_a_lock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number;
    std::string arrow;
    std::string kind;
    std::string advisory;
    std::string access;
    pid_t owner = 0;
    if (fields >> number >> arrow >> kind >> advisory >> access >> owner && arrow == "->" &&
        owner == pid)
      return true;
  }
  return false;
}

/// Whether fd has something to read now.
bool readable(int fd) {
  pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, 1) == 1;
}

TEST_F(InPlace, AnInPlaceWriteWaitsForTheLockAndSaysSo) {
  if (no_fork()) GTEST_SKIP() << "a forked test process hangs under this emulator";
  // A reader that holds a shared lock (flock -s) reads a whole table: the save waits
  // for it, saying so once, before it writes a byte, and holds the file until the last
  // byte is in. The save runs in a process of its own (not a thread, which some
  // emulators cannot run), its error stream a pipe; it says through another pipe when
  // it has begun, and a third lets it finish.
  put("data", "old\n");
  const int reader = open("data", O_RDONLY);
  ASSERT_EQ(0, flock(reader, LOCK_SH));
  int begun[2];
  int go[2];
  int said[2];
  ASSERT_EQ(0, pipe(begun));
  ASSERT_EQ(0, pipe(go));
  ASSERT_EQ(0, pipe(said));
  const pid_t saver = fork();
  ASSERT_GE(saver, 0);
  if (saver == 0) {
    close(begun[0]);
    close(go[1]);  // so that the test's end, whatever it is, ends the wait too
    dup2(said[1], STDERR_FILENO);
    fault = {"openat", EACCES, 1};  // the folder takes no new file: written in place
    Replacement r;
    char byte = 0;
    const bool ok = begin_replacement("data", r).what == nullptr && write(begun[1], "b", 1) == 1 &&
                    read(go[0], &byte, 1) == 1 && finish_replacement(r, "new\n", 4).what == nullptr;
    _exit(ok ? 0 : 1);
  }
  close(said[1]);
  // The save is seen blocked on the lock, and has not begun meanwhile.
  while (!waits_for_a_lock(saver)) ASSERT_FALSE(readable(begun[0])) << "begun under the lock";
  const std::string line =
      "deriv: data: waiting for another program to let go of its lock on "
      "the file\n";
  std::string got(line.size(), '\0');
  ASSERT_EQ(static_cast<ssize_t>(line.size()), read(said[0], got.data(), got.size()));
  EXPECT_EQ(line, got);
  EXPECT_EQ("old\n", content("data"));
  ASSERT_EQ(0, flock(reader, LOCK_UN));
  char byte = 0;
  ASSERT_EQ(1, read(begun[0], &byte, 1));
  // Begun: the lock is the save's, and the file is still as it was.
  EXPECT_EQ("old\n", content("data"));
  EXPECT_EQ(-1, flock(reader, LOCK_SH | LOCK_NB));
  EXPECT_EQ(EWOULDBLOCK, errno);
  ASSERT_EQ(1, write(go[1], "g", 1));
  int status = 0;
  ASSERT_EQ(saver, waitpid(saver, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(0, flock(reader, LOCK_SH | LOCK_NB));
  EXPECT_EQ("new\n", content("data"));
  // Said once, and nothing more.
  EXPECT_EQ(0, read(said[0], got.data(), got.size()));
  for (const int fd : {reader, begun[0], begun[1], go[0], go[1], said[0]}) close(fd);
}

/// What is planted as shared/data, and how a save comes to write into it in place.
enum How { fifo, no_new_file, keeps_names, linked_no_new_file, linked_keeps_names };

/// Plants shared/data as how has it: a FIFO, a file everyone may write, or a hard link
/// to the user's own file victim, outside the folder.
void plant(How how) {
  if (how == fifo) {
    ASSERT_EQ(0, mkfifo("shared/data", 0666));
  } else if (how == linked_no_new_file || how == linked_keeps_names) {
    put("victim", "old\n", 0600);
    ASSERT_EQ(0, link("victim", "shared/data"));
  } else {
    put("shared/data", "old\n", 0666);
  }
}

TEST_F(InPlace, WhatAnotherUserPlantedIsNotWrittenInto) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may make another user's file";
  // Each case: the folder's mode and owner, what is named data (a FIFO, with a reader
  // that holds it open, a file everyone may write, or a hard link to the user's own file
  // outside) and its owner, how the save comes to write into it (the folder takes no
  // new file, or keeps every name), and the refusal (null where it is written into).
  // What is refused gets nothing.
  struct Case {
    mode_t folder_mode;
    uid_t folder_owner;
    How how;
    uid_t owner;
    const char* refusal;
  } cases[] = {
      {01777, 0, fifo, 65534, "another user's FIFO in a sticky folder open to all"},
      {00777, 0, fifo, 65534, "another user's FIFO in a folder others may write"},
      {01770, 0, fifo, 65534, "another user's FIFO in a folder others may write"},
      {00755, 65534, fifo, 65534, "another user's FIFO in another user's folder"},
      {01777, 0, fifo, 0, nullptr},  // the user's own
      {01777, 65534, fifo, 65534,
       "another user's FIFO in a sticky folder open to all"},  // its owner's
      {01777, 0, no_new_file, 65534, "another user's file in a sticky folder open to all"},
      {01777, 0, no_new_file, 0, nullptr},
      {01777, 0, keeps_names, 65534, "another user's file in a sticky folder open to all"},
      {00777, 0, keeps_names, 65534, "another user's file in a folder others may write"},
      {01777, 0, keeps_names, 0, nullptr},
      // A hard link carries its file's owner: where another may have added it, the
      // user's own file is not written through it.
      {01777, 0, linked_keeps_names, 0,
       "a file with other hard links in a sticky folder open to all"},
      {00755, 65534, linked_no_new_file, 0,
       "a file with other hard links in another user's folder"},
      {00755, 0, linked_no_new_file, 0, nullptr},  // only the user may add a name there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.folder_mode) + " " + std::to_string(c.how) + " " +
                 std::to_string(c.owner));
    ASSERT_EQ(0, std::system("rm -rf ./* && mkdir shared"));
    ASSERT_NO_FATAL_FAILURE(plant(c.how));
    ASSERT_EQ(0, chown("shared/data", c.owner, c.owner));
    ASSERT_EQ(0, chown("shared", c.folder_owner, 0));
    ASSERT_EQ(0, chmod("shared", c.folder_mode));
    const posix::Fd reader(c.how == fifo ? open("shared/data", O_RDONLY | O_NONBLOCK | O_CLOEXEC)
                                         : -1);
    const bool keeps = c.how == keeps_names || c.how == linked_keeps_names;
    if (keeps && std::system("chattr +a shared 2>/dev/null") != 0)
      GTEST_SKIP() << "no append-only folders here (chattr +a needs root and a file system "
                      "with the flag)";
    const ino_t before = info("shared/data").st_ino;
    ASSERT_EQ(0, chdir("shared"));
    if (c.how == no_new_file || c.how == linked_no_new_file) fault = {"openat", EACCES, 1};
    Replacement r;
    const ReplaceError begun = begin_replacement("data", r);
    fault = Fault();
    bool written = begun.what == nullptr;
    if (written) {
      EXPECT_TRUE(in_place(r));
      written = finish_replacement(r, "new\n", 4).what == nullptr;
    }
    ASSERT_EQ(0, chdir(scratch_.path().c_str()));
    if (keeps) {
      ASSERT_EQ(0, std::system("chattr -a shared"));
    }
    if (c.refusal == nullptr) {
      EXPECT_TRUE(written) << (begun.what == nullptr ? "" : begun.what);
    } else {
      EXPECT_EQ(std::string("cannot open for writing: ") + c.refusal + " is not written into",
                begun.what == nullptr ? "" : begun.what);
    }
    char got[8] = {};
    if (c.how == fifo) {
      EXPECT_EQ(c.refusal == nullptr ? 4 : 0, std::max<ssize_t>(0, read(reader.get(), got, 4)));
    } else {
      EXPECT_EQ(c.refusal == nullptr ? "new\n" : "old\n", content("shared/data"));
    }
    EXPECT_EQ(before, info("shared/data").st_ino);
    EXPECT_EQ(std::vector<std::string>{"data"}, names("shared"));
  }
}

TEST_F(InPlace, AFolderThatKeepsEveryNameIsWrittenInPlace) {
  put("data", std::string(100, 'o'));
  const ino_t before = info("data").st_ino;
  if (std::system("chattr +a . 2>/dev/null") != 0)
    GTEST_SKIP() << "no append-only folders here (chattr +a needs root and a file system "
                    "with the flag)";
  Replacement r;
  const ReplaceError begun = begin_replacement("data", r);
  if (begun.what == nullptr) {
    EXPECT_TRUE(in_place(r));
    EXPECT_EQ(nullptr, finish_replacement(r, "new\n", 4).what);
  }
  ASSERT_EQ(0, std::system("chattr -a ."));
  EXPECT_EQ(nullptr, begun.what) << std::strerror(begun.error);
  EXPECT_EQ("new\n", content("data"));
  EXPECT_EQ(before, info("data").st_ino);
  EXPECT_EQ(std::vector<std::string>{"data"}, names("."));
}

TEST_F(InPlace, AFileMountedOnItsOwnNameIsWrittenInPlace) {
  put("data", std::string(100, 'o'));
  put("mounted", "old\n");
  if (mount((scratch_.path() + "/mounted").c_str(), "data", nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "no bind mount may be made here: " << std::strerror(errno);
  replace("data", "new\n");
  EXPECT_EQ("new\n", content("mounted"));  // what the mount shows, the mounted file
  EXPECT_EQ(0, umount("data"));
  EXPECT_EQ(std::string(100, 'o'), content("data"));
  EXPECT_EQ((std::vector<std::string>{"data", "mounted"}), names("."));
}

}  // namespace
}  // namespace save
