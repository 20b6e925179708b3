#include "save/adopt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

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
using testkit::put;
using testkit::replace;

/// A scratch folder as the working folder of each test, with a known umask.
class Adopt : public testkit::InScratchFolder {
 protected:
  Adopt() : InScratchFolder("deriv_adopt_test") {}
};

TEST_F(Adopt, AReplacedFileKeepsItsOwnerGroupAndEveryModeBit) {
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

TEST_F(Adopt, AnAclIsKeptOrTheSaveRefused) {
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

TEST_F(Adopt, AReplacedFileKeepsItsAttributesAndFlagsAndGetsNoMore) {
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
      // A file system without file flags (NFS) has none to keep, and nothing is said: the
      // folder's and the old file's reads fail alike.
      {nullptr, {}, 0, {"FS_IOC_GETFLAGS", ENOTTY, 2}, nullptr, nullptr},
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

}  // namespace
}  // namespace save
