#include "save/trust.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace save {
namespace {

/// Whether the folder's mode lets its group or everyone write it.
bool writable_by_others(const struct stat& folder) {
  return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

/// Whether the folder is sticky: only an entry's owner, the folder's owner and root may
/// rename or remove an entry in it.
bool sticky(const struct stat& folder) { return (folder.st_mode & S_ISVTX) != 0; }

/// The words that name a folder in which the rule refused an entry for why.
std::string_view folder_words(Distrust why) {
  switch (why) {
    case Distrust::sticky_open_to_all:
      return "a sticky folder open to all";
    case Distrust::open_to_others:
      return "a folder others may write";
    case Distrust::anothers_folder:
      return "another user's folder";
    case Distrust::none:
      break;
  }
  return "a folder";
}

/// The kind of the folder that someone the rule does not trust may add to.
Distrust kind(const struct stat& folder) {
  if (sticky(folder) && (folder.st_mode & S_IWOTH) != 0) return Distrust::sticky_open_to_all;
  if (writable_by_others(folder)) return Distrust::open_to_others;
  return Distrust::anothers_folder;
}

/// Writes the parts, one after the other and null-terminated, to out (cut to fit);
/// returns them.
std::string_view compose(char (&out)[refusal_size], std::initializer_list<std::string_view> parts) {
  size_t n = 0;
  for (const std::string_view part : parts) {
    const size_t take = std::min(part.size(), sizeof out - 1 - n);
    std::memcpy(out + n, part.data(), take);
    n += take;
  }
  out[n] = '\0';
  return {out, n};
}

}  // namespace

bool others_may_add(const struct stat& folder, uid_t user) {
  // Root may do anything anyway: a folder of root's that only root may write is as
  // safe as the user's own.
  return writable_by_others(folder) || (folder.st_uid != user && folder.st_uid != 0);
}

bool others_may_replace(const struct stat& folder, uid_t user) {
  // In a sticky folder only the folder's owner and root may take the user's names
  // away: safe where that owner is the user, or root.
  const bool owner_trusted = folder.st_uid == user || folder.st_uid == 0;
  return others_may_add(folder, user) && !(sticky(folder) && owner_trusted);
}

Distrust distrust(const struct stat& folder, const struct stat& entry, uid_t user) {
  if (!others_may_add(folder, user)) return Distrust::none;
  // No exception for a sticky folder's owner: who sets the bit on a folder of their own
  // keeps every power over its names, and is trusted no more than without it.
  if (entry.st_uid == user || entry.st_uid == 0) return Distrust::none;
  return kind(folder);
}

Distrust distrust_links(const struct stat& folder, const struct stat& entry, uid_t user) {
  if (!S_ISREG(entry.st_mode) || entry.st_nlink <= 1 || !others_may_add(folder, user))
    return Distrust::none;
  return kind(folder);
}

std::string_view refusal(char (&out)[refusal_size], std::string_view lead, std::string_view what,
                         Distrust why, std::string_view done) {
  return compose(out, {lead, "another user's ", what, " in ", folder_words(why), " is not ", done});
}

std::string_view links_refusal(char (&out)[refusal_size], std::string_view lead,
                               std::string_view what, Distrust why, std::string_view done) {
  return compose(
      out, {lead, "a ", what, " with other hard links in ", folder_words(why), " is not ", done});
}

}  // namespace save
