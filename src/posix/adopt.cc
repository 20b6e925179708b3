#include "posix/adopt.h"

#include <linux/limits.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

namespace posix {
namespace {

/// The extended attribute that holds a file's access ACL.
constexpr const char* acl_attribute = "system.posix_acl_access";

/// The old file's ACL, read whole: a value may be as long as the system allows one, too
/// large for a small stack, so it is held in static storage.
char acl[XATTR_SIZE_MAX];

}  // namespace

ReplaceError adopt(int fd, const struct stat& st, int old) {
  // Where the user may not give the new file the owner, the group may still be one of
  // theirs, and where it is not, the group may have had no access: a new file of the
  // user's own in a group of the user's own, with the old group's bits, would give that
  // group what it never had.
  if (fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0 &&
      (st.st_mode & S_IRWXG) != 0)
    return {"cannot give the new file the old group", errno};
  // The mode is set after the owner, since a change of owner clears set-id bits.
  if (fchmod(fd, st.st_mode & 07777) != 0) return {"cannot give the new file the old mode", errno};
  const ssize_t n = fgetxattr(old, acl_attribute, acl, sizeof acl);
  if (n < 0) {
    // No ACL, or a file system without them: the mode says it all.
    if (errno == ENODATA || errno == ENOTSUP) return {};
    return {"cannot read the file's ACL", errno};
  }
  if (fsetxattr(fd, acl_attribute, acl, static_cast<size_t>(n), 0) != 0)
    return {"cannot give the new file the old ACL", errno};
  return {};
}

}  // namespace posix
