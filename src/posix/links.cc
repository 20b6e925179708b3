#include "posix/links.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace posix {
namespace {

/// The most links followed from the name to the file, as the kernel allows.
constexpr int max_links = 40;

/// Whether the kernel's rule for sticky folders lets the link in dir be followed: in a
/// sticky folder that everyone may write to, only a link of the user's own or of the
/// folder's owner, since anyone else could have planted it there.
bool may_follow(int dir, const struct stat& link) {
  struct stat folder = {};
  if (fstatat(dir, ".", &folder, 0) != 0) return false;
  const bool open_to_all = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return !open_to_all || link.st_uid == geteuid() || link.st_uid == folder.st_uid;
}

/// Moves place from a link to the name the link holds, in the folder it is relative to;
/// false when that cannot be done (its folder cannot be opened, it names a folder).
bool follow_link(Place& place) {
  char link[PATH_MAX];
  const ssize_t n = readlinkat(place.dir.get(), place.name, link, sizeof link - 1);
  if (n <= 0) return false;
  link[n] = '\0';
  // The link's text is relative to the link's own folder, unless it is absolute.
  char* slash = std::strrchr(link, '/');
  const char* last = slash == nullptr ? link : slash + 1;
  if (*last == '\0' || std::strlen(last) > NAME_MAX) return false;
  if (slash != nullptr) {
    *slash = '\0';
    Fd dir(openat(place.dir.get(), slash == link ? "/" : link, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return false;
    place.dir = std::move(dir);
  }
  std::memmove(place.name, last, std::strlen(last) + 1);
  return true;
}

}  // namespace

Found find_file(const char* name, Place& place, struct stat& st, int& found) {
  place.dir = Fd(AT_FDCWD);
  if (std::strlen(name) > NAME_MAX || std::strchr(name, '/') != nullptr) return Found::in_place;
  std::memcpy(place.name, name, std::strlen(name) + 1);
  for (int links = 0; links <= max_links; ++links) {
    found = fstatat(place.dir.get(), place.name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    if (found != 0 || !S_ISLNK(st.st_mode)) {
      const bool regular = found == ENOENT || (found == 0 && S_ISREG(st.st_mode));
      return regular ? Found::replace : Found::in_place;
    }
    if (!may_follow(place.dir.get(), st)) return Found::refused;
    // One more link than the kernel follows is left to it, to say so.
    if (links == max_links || !follow_link(place)) return Found::in_place;
  }
  return Found::in_place;
}

}  // namespace posix
