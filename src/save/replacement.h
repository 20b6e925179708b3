// The state of one file's replacement and the failure of one, apart from the steps that
// make and finish it (replace.h), so that those steps' own parts can name them without
// including the whole.
#pragma once

#include <climits>

#include "posix/fd.h"
#include "save/trust.h"

namespace save {

/// Where a replacement's new content is written until it takes the old one's place.
enum class Via {
  none,      ///< Nothing: not begun, given up, or in place already.
  in_place,  ///< The file itself, written whole at the end; no folder, no temporary.
  unnamed,   ///< An unnamed file in the folder, which gets a name only once it is on the
             ///< disk; nothing of it is left should the program end before.
  named,     ///< A file under the name temporary in the folder, noted for removal should
             ///< the program end before it is in place.
};

/// A file being written, and how its new content takes the place of the old. fd is open
/// from begin_replacement until the content is written; dir, where via is unnamed or
/// named, until it is in place.
struct Replacement {
  Via via = Via::none;                ///< Where the new content is written.
  posix::Fd fd;                       ///< The file the new content is written to.
  posix::Fd dir;                      ///< The folder of the replaced file; none in place.
  const char* name = nullptr;         ///< The name the save was asked for, in diagnostics.
  char target[NAME_MAX + 1] = {};     ///< The replaced file's name in dir.
  char temporary[NAME_MAX + 1] = {};  ///< The new content's name in dir, where via is named.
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
inline bool in_place(const Replacement& r) { return r.via == Via::in_place; }

}  // namespace save
