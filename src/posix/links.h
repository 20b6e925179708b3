// Where a name to be replaced leads: its symbolic links followed, link by link and from
// folder descriptors, to the file at the end, but for another user's link in a sticky
// folder that everyone may write to. A part of replace.cc.
#pragma once

#include <sys/stat.h>

#include <climits>

#include "posix/fd.h"

namespace posix {

/// Where a name leads: the folder and the name in it of what is at its end.
struct Place {
  Fd dir;                   ///< The folder; AT_FDCWD for the working one.
  char name[NAME_MAX + 1];  ///< The name in dir.
};

/// What writing a name does to what it leads to.
enum class Found {
  replace,   ///< A regular file, or none yet: replaced through a temporary file.
  in_place,  ///< Anything else, or a link that cannot be followed: written in place.
  refused,   ///< Another user's link in a sticky folder open to all: not followed.
};

/// Finds the file that writing name (in the working folder) replaces, following links,
/// with place and st set (found is 0, or ENOENT for a file still to be made) where it is
/// replaced.
Found find_file(const char* name, Place& place, struct stat& st, int& found);

}  // namespace posix
