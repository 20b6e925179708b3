// Replacing a file whole: the new content goes to a temporary file beside it, renamed
// over it once complete and on the disk; some files are written in place instead
// (in_place.h). The parts: walk.h, adopt.h, temporary.h, in_place.h.
#pragma once

#include <cstddef>

#include "save/replacement.h"

namespace save {

/// Opens the file name for its new content. A temporary file, if one is made, is noted
/// for removal should the program end before finish_replacement.
ReplaceError begin_replacement(const char* name, Replacement& r);

/// Writes the last size bytes of the new content at data (the whole of it, for a file
/// written in place), then puts the content in place: on the disk, closed, and renamed
/// over the old file.
ReplaceError finish_replacement(Replacement& r, const char* data, size_t size);

}  // namespace save
