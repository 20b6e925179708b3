#include "console/replace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "console/end.h"

namespace textio {
namespace {

/// The most links followed from the name to the file, as the kernel allows.
constexpr int max_links = 40;

constexpr const char* cannot_open = "cannot open for writing";

/// Where a name leads: the folder and the name in it of what is at its end.
struct Place {
  int dir;
  char name[NAME_MAX + 1];
};

/// Moves place from a link to the name the link holds, in the folder it is relative to;
/// false when that cannot be done (its folder cannot be opened, it names a folder).
bool follow_link(Place& place) {
  char link[PATH_MAX];
  const ssize_t n = readlinkat(place.dir, place.name, link, sizeof link - 1);
  if (n <= 0) return false;
  link[n] = '\0';
  // The link's text is relative to the link's own folder, unless it is absolute.
  char* slash = std::strrchr(link, '/');
  const char* last = slash == nullptr ? link : slash + 1;
  if (*last == '\0' || std::strlen(last) > NAME_MAX) return false;
  if (slash != nullptr) {
    *slash = '\0';
    const int dir = openat(place.dir, slash == link ? "/" : link, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    if (place.dir != AT_FDCWD) close(place.dir);
    place.dir = dir;
  }
  std::memmove(place.name, last, std::strlen(last) + 1);
  return true;
}

/// Finds the file that writing name replaces, following links: true, with place and st
/// set (found is 0, or ENOENT for a file still to be made), when it is a regular file
/// or none; false where name is written in place (anything else, a link that cannot be
/// followed, too many links).
bool find_file(const char* name, Place& place, struct stat& st, int& found) {
  if (std::strlen(name) > NAME_MAX || std::strchr(name, '/') != nullptr) return false;
  std::memcpy(place.name, name, std::strlen(name) + 1);
  for (int links = 0; links <= max_links; ++links) {
    found = fstatat(place.dir, place.name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    if (found != 0 || !S_ISLNK(st.st_mode))
      return found == ENOENT || (found == 0 && S_ISREG(st.st_mode));
    if (!follow_link(place)) return false;
  }
  return false;
}

/// Gives the new file the old one's owner, group and mode, as far as the user may:
/// where they may not give it the owner, the group may still be one of theirs. The mode
/// is set last, since a change of owner clears set-id bits.
int adopt(int fd, const struct stat& old) {
  if (fchown(fd, old.st_uid, old.st_gid) != 0) {
    [[maybe_unused]] int group = fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  return fchmod(fd, old.st_mode & 07777) == 0 ? 0 : errno;
}

/// Six letters or digits, different for each call and each process.
void random_suffix(char* out) {
  static constexpr char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static uint64_t counter = 0;
  uint64_t v = 0;
  if (getrandom(&v, sizeof v, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof v))
    v = static_cast<uint64_t>(getpid()) * 2654435761u ^ static_cast<uint64_t>(std::time(nullptr));
  v += ++counter * 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 6; ++i, v /= 62) out[i] = digits[v % 62];
}

/// Creates the temporary file for place's file in its folder, named after it and no
/// longer than the folder allows, noted for removal; returns 0 or the error number.
int create_temporary(Replacement& r, mode_t mode) {
  long longest = fpathconf(r.dir, _PC_NAME_MAX);
  if (longest <= 0 || longest > NAME_MAX) longest = NAME_MAX;
  // "." + name + "." + six characters, the name cut to fit.
  const size_t keep = std::min(std::strlen(r.target), static_cast<size_t>(longest) - 8);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char* out = r.temporary;
    *out++ = '.';
    std::memcpy(out, r.target, keep);
    out += keep;
    *out++ = '.';
    random_suffix(out);
    out[6] = '\0';
    // The file and the note to remove it come into being together.
    block_ending_signals();
    r.fd = openat(r.dir, r.temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    const int error = r.fd < 0 ? errno : 0;
    if (r.fd >= 0) remove_on_end(r.dir, r.temporary);
    unblock_ending_signals();
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

/// Whether error says that the folder does not let a file be created in it.
bool folder_refuses(int error) { return error == EACCES || error == EPERM; }

/// Opens name to be written in place, truncated.
ReplaceError open_in_place(const char* name, Replacement& r) {
  r.dir = -1;
  r.fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
  if (r.fd < 0) return {cannot_open, errno};
  return {};
}

}  // namespace

ReplaceError begin_replacement(const char* name, Replacement& r) {
  r = Replacement();
  Place place = {AT_FDCWD, {}};
  struct stat st = {};
  int found = 0;
  const bool regular = find_file(name, place, st, found);
  if (place.dir == AT_FDCWD) place.dir = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  r.dir = place.dir;
  if (!regular) {
    if (r.dir >= 0) close(r.dir);
    return open_in_place(name, r);
  }
  // An existing file must be writable by the user, as it would be written in place:
  // the permissions its owner set are not bypassed by replacing it.
  if (found == 0) {
    const int existing = openat(r.dir, place.name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (existing < 0 || fstat(existing, &st) != 0) return {cannot_open, errno};
    close(existing);
  }
  std::memcpy(r.target, place.name, sizeof r.target);
  int error = r.dir < 0 ? errno : create_temporary(r, found == 0 ? 0600 : 0666);
  if (error == 0 && found == 0) error = adopt(r.fd, st);
  if (error == 0) return {};
  if (!folder_refuses(error)) return {cannot_open, error};
  // The folder takes no new file, but the file itself may still be written: in place.
  if (r.dir >= 0) close(r.dir);
  return open_in_place(name, r);
}

ReplaceError finish_replacement(Replacement& r) {
  // The content is on the disk before its name is: after a crash the file holds the
  // old run or the new one, never a new name over a hole.
  const bool replacing = r.dir >= 0;
  int error = replacing && fsync(r.fd) != 0 ? errno : 0;
  if (close(r.fd) != 0 && error == 0) error = errno;
  r.fd = -1;
  if (error != 0) return {"cannot write", error};
  if (!replacing) return {};
  if (renameat(r.dir, r.temporary, r.dir, r.target) != 0) return {"cannot replace the file", errno};
  keep_file();
  close(r.dir);
  r.dir = -1;
  return {};
}

}  // namespace textio
