// The temporary file that holds a replacement's new content beside the file it
// replaces: an unnamed file where the file system makes one, named only once the
// content is on the disk, so that nothing of it is left behind whatever ends the
// program; else under a name of its own from the start, noted for removal until it is
// in place. A part of replace.cc.
#pragma once

#include <sys/types.h>

#include <climits>

#include "posix/fd.h"
#include "save/replacement.h"

namespace save {

/// Creates the temporary file for the file target in the folder dir, open in file:
/// unnamed (temporary empty), or named after target in temporary, no longer than the
/// folder allows, and noted for removal; returns 0 or the error number.
int create_temporary(int dir, const char* target, mode_t mode, char (&temporary)[NAME_MAX + 1],
                     posix::Fd& file);

/// Gives the temporary file of r, if unnamed, a name beside its target, noted for
/// removal as it comes into being; returns 0 or the error number.
int name_temporary(Replacement& r);

/// Closes and removes the temporary file of r, which is not to be put in place; where
/// it cannot be removed, its note and its folder stay for the program's end to name it.
void discard_temporary(Replacement& r);

}  // namespace save
