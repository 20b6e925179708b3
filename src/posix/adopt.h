// What a replaced file keeps: its owner and group where the user may set them, its mode
// with the set-id and sticky bits, and its ACL. A part of replace.cc.
#pragma once

#include <sys/stat.h>

#include "posix/replace.h"

namespace posix {

/// Gives the new file fd the old one's owner, group, mode and ACL (st is the old file's
/// status, old the old file, open), as far as the user may; what cannot be kept of the
/// mode or the ACL, which would give others access they never had, fails the save.
ReplaceError adopt(int fd, const struct stat& st, int old);

}  // namespace posix
