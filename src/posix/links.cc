#include "posix/links.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace posix {
namespace {

/// The most links followed on one walk, as the kernel allows.
constexpr int max_links = 40;

/// Ends the walk at a step that could not be taken, for the error number error.
void fail(Place& place, int error) {
  place.reached = Reached::failed;
  place.found = error;
}

/// Ends the walk at a link or a folder (what, which is not done) that the rule refuses,
/// for why.
void refuse(Place& place, const char* what, const char* done, Distrust why) {
  place.reached = Reached::refused;
  place.what = what;
  place.done = done;
  place.why = why;
}

/// Ends the walk at its last step, name in dir (whose status is folder); found is 0,
/// with st the end's status, or the error number that says why there is none.
void arrive(Place& place, Fd& dir, const struct stat& folder, const char* name, int found,
            const struct stat& st) {
  place.reached = Reached::end;
  place.dir = std::move(dir);
  place.folder = folder;
  std::memcpy(place.name, name, std::strlen(name) + 1);
  place.found = found;
  place.st = st;
}

/// Opens the root folder as the walk's folder, with its status; returns 0 or the error
/// number.
int open_root(Fd& dir, struct stat& folder) {
  dir = Fd(openat(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || fstat(dir.get(), &folder) != 0) return errno;
  return 0;
}

}  // namespace

void walk(const char* name, Place& place) {
  place = Place();
  const uid_t user = geteuid();
  // The steps still to take, from at on; a link's text takes the place of its step.
  char rest[PATH_MAX];
  char link[PATH_MAX];
  const size_t length = std::strlen(name);
  if (length == 0) return fail(place, ENOENT);
  if (length >= sizeof rest) return fail(place, ENAMETOOLONG);
  std::memcpy(rest, name, length + 1);
  size_t at = 0;
  Fd dir(AT_FDCWD);
  struct stat folder = {};
  if (fstatat(AT_FDCWD, ".", &folder, 0) != 0) return fail(place, errno);
  if (rest[0] == '/') {
    if (const int error = open_root(dir, folder); error != 0) return fail(place, error);
  }
  int links = 0;
  for (;;) {
    while (rest[at] == '/') ++at;
    size_t end = at;
    while (rest[end] != '\0' && rest[end] != '/') ++end;
    size_t after = end;
    while (rest[after] == '/') ++after;
    // A step with only slashes after it must be a folder: the folder itself, ".", is
    // then the last step. So is a name of slashes alone.
    const bool trailing = after > end && rest[after] == '\0';
    const bool last = end == at || (rest[after] == '\0' && !trailing);
    char step[NAME_MAX + 1] = ".";
    if (end - at > NAME_MAX) return fail(place, ENAMETOOLONG);
    if (end > at) {
      std::memcpy(step, rest + at, end - at);
      step[end - at] = '\0';
    }
    at = after;
    // The folder itself or its parent: no one planted those, and they are never links.
    if (std::strcmp(step, ".") == 0 || std::strcmp(step, "..") == 0) {
      struct stat st = {};
      if (last) {
        if (fstatat(dir.get(), step, &st, 0) != 0) return fail(place, errno);
        return arrive(place, dir, folder, step, 0, st);
      }
      Fd up(openat(dir.get(), step, O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (up.get() < 0 || fstat(up.get(), &folder) != 0) return fail(place, errno);
      dir = std::move(up);
      continue;
    }
    // The step itself, not what it leads to: what is judged is what is open.
    Fd here(openat(dir.get(), step, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (here.get() < 0) {
      const int error = errno;
      // A name that is not there yet may still be made by another before it is looked
      // up again.
      if (error == ENOENT && others_may_add(folder, user)) place.may_change = true;
      if (error == ENOENT && last) return arrive(place, dir, folder, step, ENOENT, {});
      return fail(place, error);
    }
    struct stat st = {};
    if (fstat(here.get(), &st) != 0) return fail(place, errno);
    if (others_may_replace(folder, user)) place.may_change = true;
    const Distrust why = distrust(folder, st, user);
    if (S_ISLNK(st.st_mode)) {
      if (why != Distrust::none) return refuse(place, "link", "followed", why);
      if (++links > max_links) return fail(place, ELOOP);
      // The link just judged, read through its own descriptor, not by its name again.
      const ssize_t n = readlinkat(here.get(), "", link, sizeof link);
      if (n < 0) return fail(place, errno);
      if (n == 0) return fail(place, ENOENT);
      size_t used = static_cast<size_t>(n);
      if (used == sizeof link) return fail(place, ENAMETOOLONG);
      // What was left after the link goes on after its text, a trailing slash too.
      if (!last) {
        const size_t left = std::strlen(rest + at);
        if (used + 1 + left >= sizeof link) return fail(place, ENAMETOOLONG);
        link[used++] = '/';
        std::memcpy(link + used, rest + at, left);
        used += left;
      }
      link[used] = '\0';
      std::memcpy(rest, link, used + 1);
      at = 0;
      // The text is relative to the link's own folder, which dir still is, unless it is
      // absolute.
      if (rest[0] == '/') {
        if (const int error = open_root(dir, folder); error != 0) return fail(place, error);
      }
      continue;
    }
    if (last) return arrive(place, dir, folder, step, 0, st);
    if (!S_ISDIR(st.st_mode)) return fail(place, ENOTDIR);
    if (why != Distrust::none) return refuse(place, "folder", "entered", why);
    dir = std::move(here);
    folder = st;
  }
}

}  // namespace posix
