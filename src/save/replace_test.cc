#include "save/replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "posix/fatal.h"
#include "posix/fd.h"
#include "posix/signals.h"
#include "testkit/faults.h"
#include "testkit/scratch.h"

namespace save {
namespace {

using testkit::Fault;
using testkit::fault;
using testkit::no_fork;
using testkit::second_fault;

/// A scratch folder as the working folder of each test, with a known umask.
class Replace : public ::testing::Test {
 protected:
  void SetUp() override { scratch_.create_and_enter("deriv_replace_test"); }
  void TearDown() override {
    fault = Fault();
    second_fault = Fault();
    scratch_.cleanup();
  }

  /// Replaces name with text through begin and finish, which must both succeed.
  static void replace(const char* name, const std::string& text) {
    Replacement r;
    const ReplaceError begun = begin_replacement(name, r);
    ASSERT_EQ(nullptr, begun.what) << std::strerror(begun.error);
    const ReplaceError done = finish_replacement(r, text.data(), text.size());
    ASSERT_EQ(nullptr, done.what) << std::strerror(done.error);
  }

  testkit::ScratchFolder scratch_;
};

/// The names in folder, dot files included.
std::vector<std::string> names(const std::string& folder) {
  std::vector<std::string> out;
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") out.push_back(n);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

std::string content(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

void put(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
}

struct stat info(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(0, lstat(path.c_str(), &st)) << path;
  return st;
}

TEST_F(Replace, ANewFileGetsWhatAnyNewFileGets) {
  replace("data", "new\n");
  EXPECT_EQ("new\n", content("data"));
  EXPECT_EQ(0644u, info("data").st_mode & 07777);
  EXPECT_EQ(std::vector<std::string>{"data"}, names("."));
}

TEST_F(Replace, AnOldFileIsReplacedWholeAndKeepsItsMode) {
  put("data", std::string(10000, 'o'), 0600);
  const ino_t before = info("data").st_ino;
  replace("data", "new\n");
  EXPECT_EQ("new\n", content("data"));
  EXPECT_EQ(0600u, info("data").st_mode & 07777);
  EXPECT_NE(before, info("data").st_ino);  // a new file took the name, nothing in place
  EXPECT_EQ(std::vector<std::string>{"data"}, names("."));
}

/// A chain of count links from data to other/end, the last of them in other.
std::vector<std::pair<std::string, std::string>> chain(int count) {
  std::vector<std::pair<std::string, std::string>> links;
  std::string name = "data";
  for (int i = 1; i < count; ++i) {
    links.emplace_back(name, "link" + std::to_string(i));
    name = "link" + std::to_string(i);
  }
  links.emplace_back(name, "other/end");
  return links;
}

TEST_F(Replace, LinksAreFollowedToTheFileTheyName) {
  // Each case: the links to make (name, text), the files that exist before, and the
  // file that must hold the new content after, a new file in its place: replaced, not
  // written into. Every link stays as it was.
  struct Case {
    std::vector<std::pair<std::string, std::string>> links;
    std::vector<std::string> files;
    std::string replaced;
  } cases[] = {
      {{{"data", "sub/table"}}, {"sub/table"}, "sub/table"},
      {{{"data", "sub/table"}}, {}, "sub/table"},  // a link to nothing yet
      {{{"data", "sub/a"}, {"sub/a", "../other/b"}}, {"other/b"}, "other/b"},
      {{{"data", "DIR/sub/table"}}, {"sub/table"}, "sub/table"},  // an absolute link
      // Relative to the link's own folder, not the working one, which has a b too; its
      // folder part as well.
      {{{"data", "sub/a"}, {"sub/a", "b"}}, {"sub/b", "b"}, "sub/b"},
      {{{"data", "sub/a"}, {"sub/a", "other/b"}}, {"sub/other/b", "other/b"}, "sub/other/b"},
      // Links in the folder part of a link, and a folder named with a trailing slash.
      {{{"data", "hop/b"}, {"hop", "other/"}}, {"other/b"}, "other/b"},
      {{{"data", "sub/./../other//b"}}, {"other/b"}, "other/b"},
      {chain(40), {"other/end"}, "other/end"},  // as many links as the kernel follows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.links.front().second + ", " + std::to_string(c.links.size()) + " links");
    ASSERT_EQ(0, std::system("rm -rf ./* && mkdir -p sub/other other"));
    for (const std::string& f : c.files) put(f, "old\n", 0640);
    for (const auto& [name, text] : c.links) {
      std::string t = text;
      if (t.rfind("DIR", 0) == 0) t = scratch_.path() + t.substr(3);
      ASSERT_EQ(0, symlink(t.c_str(), name.c_str()));
    }
    const bool existed = !c.files.empty();
    const ino_t before = existed ? info(c.replaced).st_ino : 0;
    replace("data", "new\n");
    EXPECT_EQ("new\n", content(c.replaced)) << c.replaced;
    EXPECT_EQ(existed ? 0640u : 0644u, info(c.replaced).st_mode & 07777);
    if (existed) {
      EXPECT_NE(before, info(c.replaced).st_ino) << "written in place";
    }
    for (const auto& [name, text] : c.links) EXPECT_TRUE(S_ISLNK(info(name).st_mode)) << name;
    for (const std::string& f : c.files) {
      if (f != c.replaced) {
        EXPECT_EQ("old\n", content(f)) << f;
      }
    }
    // No temporary file is left in any of the folders.
    for (const char* folder : {".", "sub", "other", "sub/other"}) {
      for (const std::string& n : names(folder)) EXPECT_NE('.', n[0]) << folder << "/" << n;
    }
  }
}

TEST_F(Replace, TheTemporaryFileIsMadeBesideTheTarget) {
  // A link into another file system: the temporary must be beside the target, where
  // the rename can put it in place.
  ASSERT_EQ(0, mkdir("other", 0755));
  if (mount("deriv_test", "other", "tmpfs", 0, nullptr) != 0)
    GTEST_SKIP() << "no file system of its own can be mounted here: " << std::strerror(errno);
  const std::string target = scratch_.path() + "/other/table";
  put(target, "old\n");
  ASSERT_EQ(0, symlink(target.c_str(), "data"));
  Replacement r;
  const ReplaceError begun = begin_replacement("data", r);
  EXPECT_EQ(nullptr, begun.what) << std::strerror(begun.error);
  if (begun.what == nullptr) {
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
  ASSERT_EQ(0, umount("other"));
}

TEST_F(Replace, TheNewContentHasNoNameUntilItIsOnTheDisk) {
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
  } cases[] = {{{}, 1}, {{"openat", EOPNOTSUPP, 1}, 2}};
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

TEST_F(Replace, ALongNameGetsATemporaryNameThatFits) {
  const std::string longest(250, 'n');
  put(longest, "old\n");
  ASSERT_EQ(0, symlink(longest.c_str(), "data"));
  replace("data", "new\n");
  EXPECT_EQ("new\n", content(longest));
  EXPECT_EQ(2u, names(".").size());
}

TEST_F(Replace, WhatIsNoRegularFileIsWrittenInPlace) {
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

/// Everything under folder, links not followed: each path with what it is, a folder, a
/// link and its text, or a file and its content.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const std::string& n : names(folder)) {
    std::string path = folder;
    path.append("/").append(n);
    const struct stat st = info(path);
    if (S_ISDIR(st.st_mode)) {
      out[path] = "folder";
      out.merge(snapshot(path));
    } else if (S_ISLNK(st.st_mode)) {
      char text[4096] = {};
      const ssize_t length = readlink(path.c_str(), text, sizeof text - 1);
      out[path] = "link to " + std::string(text, static_cast<size_t>(std::max<ssize_t>(length, 0)));
    } else {
      out[path] = "file: " + content(path);
    }
  }
  return out;
}

TEST_F(Replace, FailuresLeaveTheOldFile) {
  // Each case: how the folder is made, what is done to it once the save has begun
  // (null: nothing, the save fails as it begins), and what the save must say, with
  // either of two error numbers. Everything in the folder stays as it was, old content
  // and all; only the new content's temporary file, if one was made, is left for the
  // program's end to remove.
  struct Case {
    const char* setup;  ///< Shell commands that make the folder.
    const char* begun;  ///< Shell commands run once the save has begun; null: none.
    const char* what;
    int error;
    int or_error;
  } cases[] = {
      {"mkdir data && echo old > data/x", nullptr, "cannot open for writing", EISDIR, EISDIR},
      {"echo old > table && ln -s missing/table data", nullptr, "cannot open for writing", ENOENT,
       ENOENT},
      {"ln -s data data", nullptr, "cannot open for writing", ELOOP, ELOOP},
      // One link more than the kernel follows: data, l1 ... l40, then the file.
      {"mkdir other && echo old > other/end && ln -s other/end l40 && "
       "for i in $(seq 39 -1 1); do ln -s l$((i + 1)) l$i; done && ln -s l1 data",
       nullptr, "cannot open for writing", ELOOP, ELOOP},
      // A rename that fails, over a file made immutable (or, for a user who may not make
      // it so, in a folder that no longer takes a name).
      {"echo old > data", "chattr +i data 2>/dev/null || chmod 555 .", "cannot replace the file",
       EPERM, EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    ASSERT_EQ(0, std::system((std::string("rm -rf ./* ./.[!.]* && ") + c.setup).c_str()));
    const std::map<std::string, std::string> before = snapshot(".");
    Replacement r;
    ReplaceError e = begin_replacement("data", r);
    if (c.begun != nullptr) {
      ASSERT_EQ(nullptr, e.what) << std::strerror(e.error);
      ASSERT_EQ(0, std::system(c.begun));
      e = finish_replacement(r, "new\n", 4);
      ASSERT_EQ(0, std::system("chattr -i data 2>/dev/null; chmod 755 ."));
      posix::remove_noted_file();  // as the program's end does
    }
    EXPECT_STREQ(c.what, e.what);
    EXPECT_TRUE(e.error == c.error || e.error == c.or_error) << std::strerror(e.error);
    EXPECT_EQ(before, snapshot("."));
  }
}

TEST_F(Replace, AReplacedFileKeepsItsOwnerGroupAndEveryModeBit) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  // Each case: the old file's mode, how many of the changes of owner fail (the first
  // gives owner and group, the second the group alone, as for a user who is not root),
  // and the owner and group the new file must have, or the refusal. A group that
  // cannot be kept is refused only where it had access, which the user's own group
  // would otherwise gain.
  struct Case {
    mode_t mode;
    int refused;
    uid_t owner;
    gid_t group;
    const char* says;
  } cases[] = {
      {06755, 0, 65534, 65534, nullptr},  // set-id bits, which a change of owner clears
      {01640, 0, 65534, 65534, nullptr},  // the sticky bit
      {0640, 1, 0, 65534, nullptr},       // the owner cannot be given, the group still can
      {0604, 2, 0, 0, nullptr},           // neither, but the group had nothing
      {0640, 2, 0, 0, "cannot give the new file the old group"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.refused));
    put("data", "old\n");
    ASSERT_EQ(0, chown("data", 65534, 65534));
    ASSERT_EQ(0, chmod("data", c.mode));
    const ino_t before = info("data").st_ino;
    fault = {"fchown", EPERM, c.refused};
    Replacement r;
    const ReplaceError begun = begin_replacement("data", r);
    EXPECT_STREQ(c.says, begun.what);
    if (begun.what == nullptr) {
      EXPECT_EQ(nullptr, finish_replacement(r, "new\n", 4).what);
    }
    fault = Fault();
    const struct stat st = info("data");
    EXPECT_EQ(c.mode, st.st_mode & 07777);
    EXPECT_EQ(c.says == nullptr ? c.owner : 65534, st.st_uid);
    EXPECT_EQ(c.says == nullptr ? c.group : 65534, st.st_gid);
    EXPECT_EQ(c.says == nullptr ? "new\n" : "old\n", content("data"));
    EXPECT_EQ(c.says != nullptr, before == st.st_ino);
    EXPECT_EQ(std::vector<std::string>{"data"}, names("."));
  }
}

/// The ACL of path, as getfacl shows it.
std::string acl_of(const char* path) {
  std::string out;
  FILE* shown = popen((std::string("getfacl -c ") + path).c_str(), "r");
  if (shown == nullptr) return out;
  char chunk[256];
  while (size_t n = std::fread(chunk, 1, sizeof chunk, shown)) out.append(chunk, n);
  pclose(shown);
  return out;
}

TEST_F(Replace, AnAclIsKeptOrTheSaveRefused) {
  put("data", "old\n", 0640);
  if (std::system("setfacl -m u:65534:rw,g::r data 2>/dev/null") != 0)
    GTEST_SKIP() << "no setfacl here, or no ACLs on " << scratch_.path();
  const std::string before = acl_of("data");
  EXPECT_NE(std::string::npos, before.find("user:nobody:rw-")) << before;
  replace("data", "new\n");
  EXPECT_EQ(before, acl_of("data"));               // the named user and the mask, as they were
  EXPECT_EQ(0660u, info("data").st_mode & 07777);  // the group bits are the mask
  // Where the ACL cannot be set on the new file, the old file stays, and nothing else.
  const ino_t kept = info("data").st_ino;
  fault = {"fsetxattr", ENOSPC, 1};
  Replacement r;
  const ReplaceError e = begin_replacement("data", r);
  EXPECT_STREQ("cannot give the new file the old ACL", e.what);
  EXPECT_EQ(ENOSPC, e.error);
  EXPECT_EQ(kept, info("data").st_ino);
  EXPECT_EQ("new\n", content("data"));
  EXPECT_EQ(std::vector<std::string>{"data"}, names("."));
}

/// The user.* extended attributes of path, each name with its value.
std::map<std::string, std::string> user_attributes(const char* path) {
  std::map<std::string, std::string> out;
  char list[4096];
  const ssize_t length = llistxattr(path, list, sizeof list);
  for (const char* name = list; length > 0 && name < list + length; name += std::strlen(name) + 1) {
    char value[256];
    const ssize_t n = lgetxattr(path, name, value, sizeof value);
    if (std::strncmp(name, "user.", 5) == 0 && n >= 0) out[name] = std::string(value, n);
  }
  return out;
}

/// The file flags of path that a replacement keeps, or -1 where they cannot be read.
int kept_flags_of(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  int flags = -1;
  if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = -1;
  if (fd >= 0) close(fd);
  return flags < 0 ? -1 : flags & (FS_NODUMP_FL | FS_NOATIME_FL);
}

TEST_F(Replace, AReplacedFileKeepsItsAttributesAndFlagsAndGetsNoMore) {
  if (std::system("setfacl -k . 2>/dev/null && chattr -d . 2>/dev/null") != 0)
    GTEST_SKIP() << "no setfacl or chattr here, or no ACLs or file flags on " << scratch_.path();
  // Each case: what is done to the folder before the save, the old file's user.*
  // attributes and flags, the fault on the way, and the line the save says (null:
  // none). The new file has the old one's attributes and kept flags, and its ACL
  // (none), whatever the folder would give a new file; an attribute or a flag that
  // cannot be kept is said, and the save goes on. Where the folder's ACL cannot be
  // taken away, the save is refused and the old file stays.
  struct Case {
    const char* folder;
    std::map<std::string, std::string> attributes;
    int flags;
    Fault fault;
    const char* says;
    const char* refused;
  } cases[] = {
      {"setfacl -d -m u:65534:rwx,m::rwx .", {}, 0, {}, nullptr, nullptr},
      {nullptr,
       {{"user.origin", "lab"}, {"user.n", std::string("1\0", 2)}},
       0,
       {},
       nullptr,
       nullptr},
      {nullptr, {}, FS_NODUMP_FL | FS_NOATIME_FL, {}, nullptr, nullptr},
      {"chattr +d .", {}, FS_NOATIME_FL, {}, nullptr, nullptr},  // dump-less from the folder
      {nullptr,
       {{"user.origin", "lab"}},
       0,
       {"fsetxattr", EIO, 1},
       "deriv: data: the new file lacks some of the old one's extended attributes: Input/output "
       "error\n",
       nullptr},
      {nullptr,
       {},
       FS_NODUMP_FL,
       {"FS_IOC_SETFLAGS", EPERM, 1},
       "deriv: data: the new file lacks some of the old one's file flags: Operation not "
       "permitted\n",
       nullptr},
      {"setfacl -d -m u:65534:rwx .",
       {},
       0,
       {"fremovexattr", EIO, 1},
       nullptr,
       "cannot take the folder's default ACL from the new file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder != nullptr ? c.folder : c.fault.call != nullptr ? c.fault.call : "");
    ASSERT_EQ(0, std::system("setfacl -k . && chattr -d . && rm -f data"));
    put("data", "old\n", 0640);
    for (const auto& [name, value] : c.attributes)
      ASSERT_EQ(0, setxattr("data", name.c_str(), value.data(), value.size(), 0)) << name;
    const int fd = open("data", O_RDONLY | O_CLOEXEC);
    int flags = 0;
    ASSERT_EQ(0, ioctl(fd, FS_IOC_GETFLAGS, &flags));
    flags |= c.flags;
    ASSERT_EQ(0, ioctl(fd, FS_IOC_SETFLAGS, &flags));
    close(fd);
    if (c.folder != nullptr) {
      ASSERT_EQ(0, std::system(c.folder));
    }
    const std::string acl = acl_of("data");
    fault = c.fault;
    testing::internal::CaptureStderr();
    Replacement r;
    ReplaceError e = begin_replacement("data", r);
    if (e.what == nullptr) e = finish_replacement(r, "new\n", 4);
    const std::string said = testing::internal::GetCapturedStderr();
    fault = Fault();
    EXPECT_STREQ(c.refused, e.what);
    EXPECT_EQ(c.says != nullptr ? c.says : "", said);
    EXPECT_EQ(c.refused != nullptr ? "old\n" : "new\n", content("data"));
    EXPECT_EQ(acl, acl_of("data"));
    EXPECT_EQ(0640u, info("data").st_mode & 07777);
    if (c.says == nullptr) {
      EXPECT_EQ(c.attributes, user_attributes("data"));
      EXPECT_EQ(c.flags, kept_flags_of("data"));
    }
    EXPECT_EQ(std::vector<std::string>{"data"}, names("."));
  }
  ASSERT_EQ(0, std::system("setfacl -k . && chattr -d ."));
}

TEST_F(Replace, FaultsOfTheSystemCalls) {
  // Each case: the fault (armed for begin, or for finish alone), then what begin and
  // finish must say (null: nothing failed), whether the file is written in place, and
  // whether the new file takes the name though the save fails after (the folder cannot
  // be put on the disk); a second fault may be armed beside the first. Whatever fails
  // before the rename, the old file stays as it was; no file but it is left; a save
  // that goes through holds the new content alone, though the old was longer.
  struct Case {
    Fault fault;
    bool at_finish;
    const char* begin_says;
    const char* finish_says;
    bool in_place;
    bool renamed = false;
    Fault also = {};
  } cases[] = {
      {{"fchmod", EIO, 1}, false, "cannot give the new file the old mode", nullptr, false},
      // A file system without ACLs has nothing to keep of one; a failure to read it is
      // a failure.
      {{"fgetxattr", ENOTSUP, 1}, false, nullptr, nullptr, false},
      {{"fgetxattr", EIO, 1}, false, "cannot read the file's ACL", nullptr, false},
      // A name in use: another is tried, for the unnamed file as for one named at once.
      {{"linkat", EEXIST, 3}, true, nullptr, nullptr, false},
      {{"openat", EOPNOTSUPP, 1}, false, nullptr, nullptr, false},  // no unnamed file here
      {{"openat", EOPNOTSUPP, 1}, false, nullptr, nullptr, false, false, {"openat", EEXIST, 3}},
      {{"openat", EACCES, 1}, false, nullptr, nullptr, true},  // a folder that takes no new file
      {{"openat", EPERM, 1}, false, nullptr, nullptr, true},
      // The working folder cannot be opened: its own error is reported, or, where that
      // error is one of a folder that takes no new file, the file is written in place.
      {{"open", EMFILE, 1}, false, "cannot open for writing", nullptr, false},
      {{"open", EACCES, 1}, false, nullptr, nullptr, true},
      {{"fsync", EIO, 1}, true, nullptr, "cannot write", false},
      {{"linkat", EIO, 1}, true, nullptr, "cannot replace the file", false},
      // The fsync of the folder, after the rename.
      {{"fsync", EIO, 1, 0, 1}, true, nullptr, "cannot write the folder to the disk", false, true},
      {{"close", EIO, 1}, true, nullptr, "cannot write", false},
      {{"renameat", EXDEV, 1}, true, nullptr, "cannot replace the file", false},
      {{"renameat", EBUSY, 1}, true, nullptr, nullptr, true},  // a mount point: copied in place
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault.call) + ": " + std::strerror(c.fault.error));
    ASSERT_EQ(0, std::system("rm -rf ./* ./.[!.]*"));
    const std::string old(100, 'o');
    put("data", old, 0640);
    const ino_t before = info("data").st_ino;
    if (!c.at_finish) {
      fault = c.fault;
      second_fault = c.also;
    }
    Replacement r;
    const ReplaceError begun = begin_replacement("data", r);
    EXPECT_STREQ(c.begin_says, begun.what);
    if (begun.what == nullptr) {
      if (c.at_finish) {
        fault = c.fault;
        second_fault = c.also;
      }
      const ReplaceError done = finish_replacement(r, "new\n", 4);
      EXPECT_STREQ(c.finish_says, done.what);
      if (done.what != nullptr) {
        EXPECT_EQ(c.fault.error, done.error);
        posix::remove_noted_file();  // as the program's end does
      }
    } else {
      EXPECT_EQ(c.fault.error, begun.error);
    }
    fault = Fault();
    second_fault = Fault();
    const bool saved = c.begin_says == nullptr && c.finish_says == nullptr;
    EXPECT_EQ(saved || c.renamed ? "new\n" : old, content("data"));
    EXPECT_EQ(c.in_place || !(saved || c.renamed), before == info("data").st_ino);
    EXPECT_EQ(0640u, info("data").st_mode & 07777);
    EXPECT_EQ(std::vector<std::string>{"data"}, names("."));
  }
}

TEST_F(Replace, AnInPlaceSaveIsWholeOrLeavesTheOldTable) {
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

TEST_F(Replace, AFullDiskLeavesTheOldTableOfAnInPlaceSave) {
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

TEST_F(Replace, AnInPlaceWriteWaitsForTheLockAndSaysSo) {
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

TEST_F(Replace, LinksThatAnotherUserMayHavePlanted) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may make another user's link";
  // Each case: the folder's mode and owner, the link's owner, and the refusal (null
  // where the link is followed); a link that is not followed changes nothing. The
  // user is root, whose own links, and those in a folder only root may write, are
  // followed.
  struct Case {
    mode_t folder_mode;
    uid_t folder_owner;
    uid_t link_owner;
    const char* refusal;
  } cases[] = {
      {01777, 0, 65534, "a sticky folder open to all"},      // another user's, as in /tmp
      {01777, 0, 0, nullptr},                                // the user's own
      {01777, 65534, 65534, "a sticky folder open to all"},  // the folder owner's: not you
      {00777, 0, 65534, "a folder others may write"},        // not sticky
      {01775, 0, 65534, "a folder others may write"},        // sticky, its group may write
      {03770, 65534, 65534, "a folder others may write"},    // a course folder, sticky, its owner's
      {02775, 65534, 65534, "a folder others may write"},    // not sticky
      {00755, 65534, 65534, "another user's folder"},        // a student's own, and root runs
      {00755, 0, 65534, nullptr},                            // only root may write there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.folder_mode) + " " + std::to_string(c.link_owner));
    ASSERT_EQ(0, std::system("rm -rf ./* && mkdir shared"));
    put("victim", "mine\n");
    ASSERT_EQ(0, symlink((scratch_.path() + "/victim").c_str(), "shared/data"));
    ASSERT_EQ(0, lchown("shared/data", c.link_owner, c.link_owner));
    ASSERT_EQ(0, chown("shared", c.folder_owner, 0));
    ASSERT_EQ(0, chmod("shared", c.folder_mode));
    ASSERT_EQ(0, chdir("shared"));
    Replacement r;
    const ReplaceError begun = begin_replacement("data", r);
    if (c.refusal == nullptr) {
      EXPECT_EQ(nullptr, begun.what);
      if (begun.what == nullptr) {
        EXPECT_EQ(nullptr, finish_replacement(r, nullptr, 0).what);
      }
    } else {
      EXPECT_EQ(std::string("cannot open for writing: another user's link in ") + c.refusal +
                    " is not followed",
                begun.what == nullptr ? "" : begun.what);
      EXPECT_EQ(0, begun.error);
    }
    ASSERT_EQ(0, chdir(scratch_.path().c_str()));
    EXPECT_EQ(c.refusal == nullptr ? "" : "mine\n", content("victim"));
    EXPECT_TRUE(S_ISLNK(info("shared/data").st_mode));
    EXPECT_EQ(std::vector<std::string>{"data"}, names("shared"));
  }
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

TEST_F(Replace, WhatAnotherUserPlantedIsNotWrittenInto) {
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

TEST_F(Replace, AFolderThatKeepsEveryNameIsWrittenInPlace) {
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

TEST_F(Replace, TheProgramsEndNamesATemporaryFileThatCannotBeRemoved) {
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

TEST_F(Replace, AFileMountedOnItsOwnNameIsWrittenInPlace) {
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
