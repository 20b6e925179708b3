// The temporary file that holds a replacement's new content beside the file it
// replaces, under a name of its own, noted for removal until it is in place. A part of
// replace.cc.
#pragma once

#include <sys/types.h>

#include <climits>

#include "posix/fd.h"
#include "posix/replace.h"

namespace posix {

/// Creates the temporary file for the file target in the folder dir, named after it in
/// temporary and no longer than the folder allows, open in file and noted for removal;
/// returns 0 or the error number.
int create_temporary(int dir, const char* target, mode_t mode, char (&temporary)[NAME_MAX + 1],
                     Fd& file);

/// Closes and removes the temporary file of r, which is not to be put in place; where
/// it cannot be removed, its note and its folder stay for the program's end to name it.
void discard_temporary(Replacement& r);

}  // namespace posix
