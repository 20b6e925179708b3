// The saves that write a file in place rather than replace it: what is no regular
// file, a file in a folder that takes no new file or keeps every name, and a file
// mounted on its own name. Not atomic, but exclusive, and a regular file keeps its old
// content until the whole new one is known and there is room for it. A part of
// replace.cc.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "save/replacement.h"
#include "save/walk.h"

namespace save {

/// What a save says when the file cannot be opened to be written.
inline constexpr const char* cannot_open = "cannot open for writing";

/// Whether the folder dir keeps every name it gets (append-only or immutable), so that
/// a temporary file made there could be neither renamed nor removed.
bool folder_keeps_names(int dir);

/// Opens the end of place (made where there is none) to be written in place, as r with
/// no folder, the file as it was; what the rule (trust.h) does not let be written into is
/// refused, unopened where it was there when walked. A FIFO that no program reads yet is
/// waited for, and a regular file is locked (flock), where another program holds its
/// lock after that program lets go: each wait is said once on the error stream, and a
/// signal that ends the program ends it.
ReplaceError open_in_place(const Place& place, Replacement& r);

/// Writes the whole new content, the size bytes at data, into the file that r opened in
/// place, and closes it. A regular file is written only once there is room for all of
/// it, so that a full disk or quota, or a file size limit, leaves the old content
/// whole; then over the old content, the rest of which is cut off, with the ending
/// signals held back.
ReplaceError write_in_place(Replacement& r, const char* data, size_t size);

/// Copies the temporary file's content into the target in place, as write_in_place
/// writes, then removes the temporary: for a target that is a mount point, which a
/// rename cannot replace. The rule applies as for open_in_place.
ReplaceError copy_in_place(Replacement& r);

}  // namespace save
