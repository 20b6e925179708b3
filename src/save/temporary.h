// The temporary file that holds a replacement's new content beside the file it
// replaces: an unnamed file where the file system makes one, named only once the
// content is on the disk, so that nothing of it is left behind whatever ends the
// program; else under a name of its own from the start, noted for removal until it is
// in place. A part of replace.cc.
#pragma once

#include <sys/types.h>

#include "save/replacement.h"

namespace save {

/// Creates the temporary file for r's target in the folder dir, open in r.fd: unnamed
/// (r.via unnamed), or named after the target in r.temporary (r.via named), no longer
/// than the folder allows, and noted for removal; returns 0 or the error number, r's
/// file and via then as they were.
int create_temporary(int dir, mode_t mode, Replacement& r);

/// Gives the temporary file of r, if unnamed, a name beside its target, noted for
/// removal as it comes into being; returns 0 or the error number.
int name_temporary(Replacement& r);

/// Closes and removes the temporary file of r, which is not to be put in place, and lets
/// go of r's folder; where the file cannot be removed, its note stays (with a folder of
/// its own) for the program's end to name it.
void discard_temporary(Replacement& r);

}  // namespace save
