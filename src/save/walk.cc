#include "save/walk.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace save {
namespace {

/// The most links followed on one walk, as the kernel allows.
constexpr int max_links = 40;

/// Ends the walk at a step that could not be taken, for the error number error;
/// returns false, as a walk that does not go on.
bool fail(Place& place, int error) {
  place.reached = Reached::failed;
  place.found = error;
  return false;
}

/// Ends the walk at a link or a folder (what, which is not done) that the rule refuses,
/// for why; returns false.
bool refuse(Place& place, const char* what, const char* done, Distrust why) {
  place.reached = Reached::refused;
  place.what = what;
  place.done = done;
  place.why = why;
  return false;
}

/// A walk under way: the folder it has reached, with its status, and the steps still
/// to take.
struct Steps {
  posix::Fd dir = posix::Fd(AT_FDCWD);  ///< The folder reached; AT_FDCWD for the working one.
  struct stat folder = {};              ///< Its status.
  char rest[PATH_MAX] = {};             ///< The steps still to take, from at on, as a path.
  size_t at = 0;                        ///< Where the next step begins in rest.
  int links = 0;                        ///< The links followed so far.
};

/// Ends the walk at its last step, step in the folder reached; found is 0, with st the
/// end's status, or the error number that says why there is none. Returns false.
bool arrive(Place& place, Steps& s, const char* step, int found, const struct stat& st) {
  place.reached = Reached::end;
  place.dir = std::move(s.dir);
  place.folder = s.folder;
  std::memcpy(place.name, step, std::strlen(step) + 1);
  place.found = found;
  place.st = st;
  return false;
}

/// Moves the walk to the root folder; returns 0 or the error number. The root is found
/// by climbing from the working folder to the folder that is its own parent: the name
/// "/" would do on a system of its own, but an emulator that runs the program over
/// another system's files (qemu-user's -L) takes it for that system's root. Where there
/// is no climbing (the working folder was removed), the name it is.
int open_root(Steps& s) {
  posix::Fd here(openat(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st = {};
  if (here.get() >= 0 && fstat(here.get(), &st) == 0) {
    for (;;) {
      posix::Fd up(openat(here.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      struct stat above = {};
      if (up.get() < 0 || fstat(up.get(), &above) != 0) break;
      if (above.st_dev == st.st_dev && above.st_ino == st.st_ino) {
        s.dir = std::move(here);
        s.folder = st;
        return 0;
      }
      here = std::move(up);
      st = above;
    }
  }
  s.dir = posix::Fd(openat(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (s.dir.get() < 0 || fstat(s.dir.get(), &s.folder) != 0) return errno;
  return 0;
}

/// Starts the walk of name in the working folder, or the root one for an absolute name;
/// returns 0 or the error number.
int start(Steps& s, const char* name) {
  const size_t length = std::strlen(name);
  if (length == 0) return ENOENT;
  if (length >= sizeof s.rest) return ENAMETOOLONG;
  std::memcpy(s.rest, name, length + 1);
  if (fstatat(AT_FDCWD, ".", &s.folder, 0) != 0) return errno;
  return name[0] == '/' ? open_root(s) : 0;
}

/// Takes the next step of the walk into step, with last set where it is the last one;
/// returns 0 or the error number. A step with only slashes after it must be a folder:
/// the folder itself, ".", is then the last step. So is a name of slashes alone.
int next_step(Steps& s, char (&step)[NAME_MAX + 1], bool& last) {
  const char* rest = s.rest;
  size_t at = s.at;
  while (rest[at] == '/') ++at;
  size_t end = at;
  while (rest[end] != '\0' && rest[end] != '/') ++end;
  size_t after = end;
  while (rest[after] == '/') ++after;
  const bool trailing = after > end && rest[after] == '\0';
  last = end == at || (rest[after] == '\0' && !trailing);
  if (end - at > NAME_MAX) return ENAMETOOLONG;
  std::memcpy(step, end > at ? rest + at : ".", end > at ? end - at : 1);
  step[end > at ? end - at : 1] = '\0';
  s.at = after;
  return 0;
}

/// Whether step is the folder itself or its parent: no one planted those, and they are
/// never links.
bool is_dots(const char* step) {
  return std::strcmp(step, ".") == 0 || std::strcmp(step, "..") == 0;
}

/// Puts the text of the link open as here in place of its step, followed by the steps
/// after it (a trailing slash too, where last is false); returns 0 or the error number.
int follow_link(Steps& s, int here, bool last) {
  if (++s.links > max_links) return ELOOP;
  char link[PATH_MAX];
  // The link just judged, read through its own descriptor, not by its name again.
  const ssize_t n = readlinkat(here, "", link, sizeof link);
  if (n < 0) return errno;
  if (n == 0) return ENOENT;
  size_t used = static_cast<size_t>(n);
  if (used == sizeof link) return ENAMETOOLONG;
  if (!last) {
    const size_t left = std::strlen(s.rest + s.at);
    if (used + 1 + left >= sizeof link) return ENAMETOOLONG;
    link[used++] = '/';
    std::memcpy(link + used, s.rest + s.at, left);
    used += left;
  }
  link[used] = '\0';
  std::memcpy(s.rest, link, used + 1);
  s.at = 0;
  // The text is relative to the link's own folder, which the walk is still in, unless
  // it is absolute.
  return s.rest[0] == '/' ? open_root(s) : 0;
}

/// Takes the step "." or ".." (dots), the walk's end where last; returns whether the
/// walk goes on.
bool take_dots(Place& place, Steps& s, const char* dots, bool last) {
  if (last) {
    struct stat st = {};
    if (fstatat(s.dir.get(), dots, &st, 0) != 0) return fail(place, errno);
    return arrive(place, s, dots, 0, st);
  }
  posix::Fd up(openat(s.dir.get(), dots, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (up.get() < 0 || fstat(up.get(), &s.folder) != 0) return fail(place, errno);
  s.dir = std::move(up);
  return true;
}

/// Whether the folder dir (AT_FDCWD for the working one) is in /proc.
bool in_proc(int dir) {
  struct statfs fs = {};
  const int got = dir == AT_FDCWD ? statfs(".", &fs) : fstatfs(dir, &fs);
  return got == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

/// Takes the step step, a link of /proc that the rule lets be followed, the last one
/// where last; returns whether the walk goes on. Its text may name no file at all (the
/// "pipe:[N]" of a descriptor, as /dev/stdout leads to, or a file since removed): only
/// the kernel can follow it, to what the process has open, so it follows it here.
bool follow_in_proc(Place& place, Steps& s, const char* step, bool last) {
  if (++s.links > max_links) return fail(place, ELOOP);
  posix::Fd there(openat(s.dir.get(), step, O_PATH | O_CLOEXEC));
  struct stat st = {};
  if (there.get() < 0 || fstat(there.get(), &st) != 0) return fail(place, errno);
  if (last) {
    place.kernel_link = true;
    return arrive(place, s, step, 0, st);
  }
  if (!S_ISDIR(st.st_mode)) return fail(place, ENOTDIR);
  s.dir = std::move(there);
  s.folder = st;
  return true;
}

/// Takes the step step, a name in the folder reached, the last one where last, for the
/// user of the effective user id user; returns whether the walk goes on.
bool take_name(Place& place, Steps& s, const char* step, bool last, uid_t user) {
  // The step itself, not what it leads to: what is judged is what is open.
  posix::Fd here(openat(s.dir.get(), step, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (here.get() < 0) {
    const int error = errno;
    // A name that is not there yet may still be made by another before it is looked
    // up again.
    if (error == ENOENT && others_may_add(s.folder, user)) place.may_change = true;
    if (error == ENOENT && last) return arrive(place, s, step, ENOENT, {});
    return fail(place, error);
  }
  struct stat st = {};
  if (fstat(here.get(), &st) != 0) return fail(place, errno);
  if (others_may_replace(s.folder, user)) place.may_change = true;
  const Distrust why = distrust(s.folder, st, user);
  if (S_ISLNK(st.st_mode)) {
    if (why != Distrust::none) return refuse(place, "link", "followed", why);
    if (in_proc(s.dir.get())) return follow_in_proc(place, s, step, last);
    if (const int error = follow_link(s, here.get(), last); error != 0) return fail(place, error);
    return true;
  }
  if (last) return arrive(place, s, step, 0, st);
  if (!S_ISDIR(st.st_mode)) return fail(place, ENOTDIR);
  if (why != Distrust::none) return refuse(place, "folder", "entered", why);
  s.dir = std::move(here);
  s.folder = st;
  return true;
}

}  // namespace

void walk(const char* name, Place& place) { walk(name, place, geteuid()); }

void walk(const char* name, Place& place, uid_t user) {
  place = Place();
  Steps s;
  if (const int error = start(s, name); error != 0) {
    fail(place, error);
    return;
  }
  for (bool going = true; going;) {
    char step[NAME_MAX + 1];
    bool last = false;
    if (const int error = next_step(s, step, last); error != 0) {
      fail(place, error);
      return;
    }
    going = is_dots(step) ? take_dots(place, s, step, last) : take_name(place, s, step, last, user);
  }
}

}  // namespace save
