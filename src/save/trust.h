// The one rule for names that another user could have planted, applied at every step of
// every name the programs open or hand to gnuplot: in a folder that someone other than
// the user may write, or that belongs to another user, nothing of another user's is
// followed, written into or run; root's is. A sticky folder's owner gets no exception:
// the bit is theirs to set, and leaves them every power over the folder's names.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace save {

/// Whether the rule lets an entry be used, and where not, what kind of folder it lies in.
enum class Distrust {
  none,                ///< It may be followed, written into or run.
  sticky_open_to_all,  ///< Another user's, in a sticky folder that everyone may write.
  open_to_others,      ///< Another user's, in a folder that its group or everyone may write.
  anothers_folder,     ///< Another user's, in a folder that belongs to another user.
};

/// The rule, for the entry (its status) in the folder (its status) and the user of the
/// effective user id user.
Distrust distrust(const struct stat& folder, const struct stat& entry, uid_t user);

/// Whether someone the rule does not trust may add a name to the folder: its group or
/// everyone may write it, or it belongs to another user.
bool others_may_add(const struct stat& folder, uid_t user);

/// Whether someone the rule does not trust may also rename or remove the user's names
/// in the folder: as others_may_add, and the folder is not sticky or is another user's.
bool others_may_replace(const struct stat& folder, uid_t user);

/// The rule for a regular file with other hard links, to be written into or run in
/// place in the folder: a hard link carries its file's owner, so where someone the rule
/// does not trust may add a name (others_may_add), it may be theirs, naming a file of
/// the user's; the folder's kind then, else none.
Distrust distrust_links(const struct stat& folder, const struct stat& entry, uid_t user);

/// The longest refusal that refusal writes, its null included.
inline constexpr size_t refusal_size = 192;

/// Writes lead, then "another user's what in <the folder, as why says> is not done",
/// null-terminated, to out (cut to fit); returns it.
std::string_view refusal(char (&out)[refusal_size], std::string_view lead, std::string_view what,
                         Distrust why, std::string_view done);

/// Writes lead, then "a what with other hard links in <the folder, as why says> is not
/// done", null-terminated, to out (cut to fit); returns it.
std::string_view links_refusal(char (&out)[refusal_size], std::string_view lead,
                               std::string_view what, Distrust why, std::string_view done);

}  // namespace save
