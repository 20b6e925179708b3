#include "save/adopt.h"

#include <linux/fs.h>
#include <linux/limits.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "posix/diagnose.h"

namespace save {
namespace {

/// The extended attribute that holds a file's access ACL.
constexpr const char* acl_attribute = "system.posix_acl_access";

/// The file flags that say how a file is kept and that its owner may set: not dumped,
/// no access times, compressed or not, no copy-on-write, written synchronously. The
/// others are the file system's own (extents, inline data), or would have kept the old
/// file from being written at all (immutable, append-only).
constexpr int kept_flags =
    FS_NODUMP_FL | FS_NOATIME_FL | FS_COMPR_FL | FS_NOCOMP_FL | FS_NOCOW_FL | FS_SYNC_FL;

/// An extended attribute's value, and the list of a file's attributes' names, each
/// read whole: as long as the system allows, too large for a small stack, so held in
/// static storage.
char value[XATTR_SIZE_MAX];
char names[XATTR_LIST_MAX];

/// Whether error says that the file system has no extended attributes, or no flags.
bool unsupported(int error) { return error == ENOTSUP || error == ENOTTY || error == EINVAL; }

/// Copies the old file's user.* extended attributes to the new file fd; returns 0 or
/// the error number of the first that could not be copied.
int copy_user_attributes(int fd, int old) {
  const ssize_t length = flistxattr(old, names, sizeof names);
  if (length < 0) return unsupported(errno) ? 0 : errno;
  for (const char* name = names; name < names + length; name += std::strlen(name) + 1) {
    if (std::strncmp(name, "user.", 5) != 0) continue;
    const ssize_t n = fgetxattr(old, name, value, sizeof value);
    if (n < 0) {
      if (errno == ENODATA) continue;  // removed since it was listed
      return errno;
    }
    if (fsetxattr(fd, name, value, static_cast<size_t>(n), 0) != 0) return errno;
  }
  return 0;
}

/// Gives the new file fd the old file's kept flags, and takes from it those it got from
/// its folder that the old file had not; returns 0 or the error number.
int copy_flags(int fd, int old) {
  int had = 0;
  if (ioctl(old, FS_IOC_GETFLAGS, &had) != 0) return unsupported(errno) ? 0 : errno;
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return errno;
  const int wanted = (flags & ~kept_flags) | (had & kept_flags);
  if (wanted == flags) return 0;
  return ioctl(fd, FS_IOC_SETFLAGS, &wanted) == 0 ? 0 : errno;
}

}  // namespace

ReplaceError adopt(int fd, const struct stat& st, int old, const char* name) {
  // Where the user may not give the new file the owner, the group may still be one of
  // theirs, and where it is not, the group may have had no access: a new file of the
  // user's own in a group of the user's own, with the old group's bits, would give that
  // group what it never had.
  if (fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0 &&
      (st.st_mode & S_IRWXG) != 0)
    return {"cannot give the new file the old group", errno};
  // Neither the attributes nor the flags give anyone access: where they cannot be kept,
  // the save goes on and says what the new file lacks. Both come before the mode, which
  // may leave the file read-only, and the flags while the file is empty, as no
  // copy-on-write must be.
  if (const int error = copy_user_attributes(fd, old); error != 0)
    posix::diagnose(name, "the new file lacks some of the old one's extended attributes", error);
  if (const int error = copy_flags(fd, old); error != 0)
    posix::diagnose(name, "the new file lacks some of the old one's file flags", error);
  const ssize_t n = fgetxattr(old, acl_attribute, value, sizeof value);
  // No ACL, or a file system without them: the mode says it all.
  if (n < 0 && errno != ENODATA && errno != ENOTSUP) return {"cannot read the file's ACL", errno};
  // A file with no ACL has none after the save either, though the folder's default ACL
  // gave the new file one, which could let others read what they could not.
  if (n < 0 && fremovexattr(fd, acl_attribute) != 0 && errno != ENODATA && errno != ENOTSUP)
    return {"cannot take the folder's default ACL from the new file", errno};
  // The mode is set after the owner, since a change of owner clears set-id bits.
  if (fchmod(fd, st.st_mode & 07777) != 0) return {"cannot give the new file the old mode", errno};
  if (n >= 0 && fsetxattr(fd, acl_attribute, value, static_cast<size_t>(n), 0) != 0)
    return {"cannot give the new file the old ACL", errno};
  return {};
}

}  // namespace save
