// What a replaced file keeps: its owner and group where the user may set them, its mode
// with the set-id and sticky bits, its ACL (and no other, though the folder's default
// ACL gave the new file one), its user.* extended attributes and its file flags. A part
// of replace.cc.
#pragma once

#include <sys/stat.h>

#include "save/replacement.h"

namespace save {

/// Gives the new file fd the old one's owner, group, mode, ACL, user.* extended
/// attributes and file flags (st is the old file's status, old the old file, open), as
/// far as the user may; what cannot be kept of the mode or the ACL, which would give
/// others access they never had, fails the save, and an attribute or a flag that cannot
/// be kept is said on the error stream (name is the file's name there).
ReplaceError adopt(int fd, const struct stat& st, int old, const char* name);

}  // namespace save
