// Replacing a file whole: the new content goes to a temporary file beside it, renamed
// over it once complete and on the disk; some files are written in place instead
// (in_place.h). The parts: links.h, adopt.h, temporary.h, in_place.h.
#pragma once

#include <climits>
#include <cstddef>

#include "posix/trust.h"

namespace posix {

/// A file being written, and how its new content takes the place of the old.
struct Replacement {
  int fd = -1;                        ///< Where the new content is written.
  int dir = -1;                       ///< The folder of the replaced file; -1 when in place.
  const char* name = nullptr;         ///< The name the save was asked for, in diagnostics.
  char target[NAME_MAX + 1] = {};     ///< The replaced file's name in dir.
  char temporary[NAME_MAX + 1] = {};  ///< The new content's name in dir until it is in place;
                                      ///< empty while it has none (an unnamed file).
  char refusal[refusal_size] = {};    ///< The words of a refusal by the rule (trust.h), which a
                                      ///< ReplaceError's what then points to.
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

/// Whether r writes its file in place: then nothing may be written to r.fd, and the
/// whole new content goes to finish_replacement at once.
inline bool in_place(const Replacement& r) { return r.dir < 0; }

/// Writes the last size bytes of the new content at data (the whole of it, for a file
/// written in place), then puts the content in place: on the disk, closed, and renamed
/// over the old file.
ReplaceError finish_replacement(Replacement& r, const char* data, size_t size);

}  // namespace posix
