// The state of one file's replacement and the failure of one, apart from the steps that
// make and finish it (replace.h), so that those steps' own parts can name them without
// including the whole.
#pragma once

#include <climits>

#include "save/trust.h"

namespace save {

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

/// Whether r writes its file in place: then nothing may be written to r.fd, and the
/// whole new content goes to finish_replacement at once.
inline bool in_place(const Replacement& r) { return r.dir < 0; }

}  // namespace save
