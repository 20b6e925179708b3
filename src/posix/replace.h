// Replacing a file whole: its new content is written to a temporary file beside it,
// which is renamed over it only once the content is complete and on the disk. A failed
// run leaves the old file as it was, and two runs at once leave one of them whole.
//
// A symbolic link is followed, link by link, to the file it names, which is replaced
// while the link stays; the temporary file is made in that file's folder, so that the
// rename stays within one file system. Folders are held open as descriptors, so no
// path longer than the system allows is ever built. In a sticky folder that everyone
// may write to (such as /tmp), a link is followed only if it is the user's own or the
// folder owner's, as the kernel itself has it: another user's link there is refused,
// since it could point the save at any file the user may write.
//
// A new file gets what any newly created file gets (the umask, or the folder's default
// ACL); a replaced one keeps its mode with its set-id and sticky bits, its ACL, and its
// owner and group where the user may set them. Where the mode or the ACL cannot be
// kept, the save is refused rather than widen who may read the file. A file that the
// user may not write is not replaced.
//
// Some names are written in place instead: what is not a regular file (a device, a
// FIFO), a file in a folder that refuses a new file beside it or keeps every name it
// gets (append-only), and a file that is a mount point of its own (a single file bound
// into a container), which no rename may replace. Such a save is not atomic: a failure
// leaves the file partial. It is exclusive, though: an in-place write of a regular file
// holds a lock on it from the truncation to the last byte, so that two runs at once
// leave one whole run.
#pragma once

#include <climits>

namespace posix {

/// A file being written, and how its new content takes the place of the old.
struct Replacement {
  int fd = -1;                        ///< Where the new content is written.
  int dir = -1;                       ///< The folder of the replaced file; -1 when in place.
  char target[NAME_MAX + 1] = {};     ///< The replaced file's name in dir.
  char temporary[NAME_MAX + 1] = {};  ///< The new content's name in dir until it is in place.
};

/// A failure of a replacement: what could not be done, and the error number (0 where
/// what says it all).
struct ReplaceError {
  const char* what = nullptr;  ///< Null when nothing failed.
  int error = 0;
};

/// Opens the file name for its new content. A temporary file, if one is made, is noted
/// for removal should the program end before finish_replacement.
ReplaceError begin_replacement(const char* name, Replacement& r);

/// Puts the written content in place: on the disk, closed, and renamed over the old file.
ReplaceError finish_replacement(Replacement& r);

}  // namespace posix
