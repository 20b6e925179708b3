// The saves that write a file in place rather than replace it: what is no regular
// file, a file in a folder that takes no new file or keeps every name, and a file
// mounted on its own name. Not atomic, but exclusive: a regular file is locked from
// its truncation to its last byte. A part of replace.cc.
#pragma once

#include "posix/links.h"
#include "posix/replace.h"

namespace posix {

/// What a save says when the file cannot be opened to be written.
inline constexpr const char* cannot_open = "cannot open for writing";

/// Whether the folder dir keeps every name it gets (append-only or immutable), so that
/// a temporary file made there could be neither renamed nor removed.
bool folder_keeps_names(int dir);

/// Opens the end of place (made where there is none) to be written in place, locked and
/// empty, as r with no folder; what the rule (trust.h) does not let be written into is
/// refused, unopened where it was there when walked.
ReplaceError open_in_place(const Place& place, Replacement& r);

/// Copies the temporary file's content into the target in place, then removes the
/// temporary: for a target that is a mount point, which a rename cannot replace. The
/// rule applies as for open_in_place.
ReplaceError copy_in_place(Replacement& r);

}  // namespace posix
