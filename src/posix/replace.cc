#include "posix/replace.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/limits.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "posix/signals.h"

namespace posix {
namespace {

/// The most links followed from the name to the file, as the kernel allows.
constexpr int max_links = 40;

constexpr const char* cannot_open = "cannot open for writing";

/// The extended attribute that holds a file's access ACL.
constexpr const char* acl_attribute = "system.posix_acl_access";

/// Where a name leads: the folder and the name in it of what is at its end.
struct Place {
  int dir;
  char name[NAME_MAX + 1];
};

/// What writing a name does to what it leads to.
enum class Found {
  replace,   ///< A regular file, or none yet: replaced through a temporary file.
  in_place,  ///< Anything else, or a link that cannot be followed: written in place.
  refused,   ///< Another user's link in a sticky folder open to all: not followed.
};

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

/// Finds the file that writing name replaces, following links, with place and st set
/// (found is 0, or ENOENT for a file still to be made) where it is replaced.
Found find_file(const char* name, Place& place, struct stat& st, int& found) {
  if (std::strlen(name) > NAME_MAX || std::strchr(name, '/') != nullptr) return Found::in_place;
  std::memcpy(place.name, name, std::strlen(name) + 1);
  for (int links = 0; links <= max_links; ++links) {
    found = fstatat(place.dir, place.name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    if (found != 0 || !S_ISLNK(st.st_mode)) {
      const bool regular = found == ENOENT || (found == 0 && S_ISREG(st.st_mode));
      return regular ? Found::replace : Found::in_place;
    }
    if (!may_follow(place.dir, st)) return Found::refused;
    // One more link than the kernel follows is left to it, to say so.
    if (links == max_links || !follow_link(place)) return Found::in_place;
  }
  return Found::in_place;
}

/// Whether the folder dir keeps every name it gets (append-only or immutable), so that
/// a temporary file made there could be neither renamed nor removed.
bool folder_keeps_names(int dir) {
  const int folder = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;  // then the attempt itself tells
  int flags = 0;
  const bool keeps = ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 &&
                     (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
  close(folder);
  return keeps;
}

/// The old file's ACL, read whole: a value may be as long as the system allows one, too
/// large for a small stack, so it is held in static storage.
char acl[XATTR_SIZE_MAX];

/// Gives the new file fd the old one's owner, group, mode and ACL (old is the old file,
/// open), as far as the user may: where they may not give it the owner, the group may
/// still be one of theirs, and where it is not, the group may have had no access. The mode is set
/// after the owner, since a change of owner clears set-id bits; what cannot be kept of the mode or
/// the ACL fails the save, which would otherwise give others access that they never had.
ReplaceError adopt(int fd, const struct stat& st, int old) {
  // A new file of the user's own in a group of the user's own, with the old group's
  // bits, would give that group what it never had.
  if (fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0 &&
      (st.st_mode & S_IRWXG) != 0)
    return {"cannot give the new file the old group", errno};
  if (fchmod(fd, st.st_mode & 07777) != 0) return {"cannot give the new file the old mode", errno};
  const ssize_t n = fgetxattr(old, acl_attribute, acl, sizeof acl);
  if (n < 0) {
    // No ACL, or a file system without them: the mode says it all.
    if (errno == ENODATA || errno == ENOTSUP) return {};
    return {"cannot read the file's ACL", errno};
  }
  if (fsetxattr(fd, acl_attribute, acl, static_cast<size_t>(n), 0) != 0)
    return {"cannot give the new file the old ACL", errno};
  return {};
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

/// Closes and removes the temporary file of r, which is not to be put in place; where
/// it cannot be removed, its note and its folder stay for the program's end to name it.
void discard_temporary(Replacement& r) {
  close(r.fd);
  r.fd = -1;
  if (unlinkat(r.dir, r.temporary, 0) != 0) return;
  keep_file();
  close(r.dir);
  r.dir = -1;
}

/// Whether error says that the folder does not let a file be created in it.
bool folder_refuses(int error) { return error == EACCES || error == EPERM || error == EROFS; }

/// Takes the lock on the regular file fd for the whole of an in-place write, then
/// empties it: a run that truncated before it had the lock would cut into another run's
/// writing. Returns 0 or the error number.
int lock_and_truncate(int fd) {
  struct stat st = {};
  if (fstat(fd, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return 0;  // a device or a FIFO has nothing to lock or cut
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return errno;
  }
  return ftruncate(fd, 0) == 0 ? 0 : errno;
}

/// Opens name to be written in place, locked and empty.
ReplaceError open_in_place(const char* name, Replacement& r) {
  r.dir = -1;
  r.fd = open(name, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  if (r.fd < 0) return {cannot_open, errno};
  if (const int error = lock_and_truncate(r.fd); error != 0) return {cannot_open, error};
  return {};
}

/// Copies the temporary file's content into the target in place, then removes the
/// temporary: for a target that is a mount point, which a rename cannot replace.
ReplaceError copy_in_place(Replacement& r) {
  const int in = openat(r.dir, r.temporary, O_RDONLY | O_CLOEXEC);
  if (in < 0) return {"cannot replace the file", errno};
  const int out = openat(r.dir, r.target, O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  int error = out < 0 ? errno : lock_and_truncate(out);
  while (error == 0) {
    const ssize_t n = sendfile(out, in, nullptr, size_t{1} << 30);
    if (n == 0) break;
    if (n < 0 && errno != EINTR) error = errno;
  }
  close(in);
  if (out >= 0 && close(out) != 0 && error == 0) error = errno;
  if (error != 0) return {"cannot write", error};
  // Its note goes with the rest of the replacement, in finish_replacement.
  if (unlinkat(r.dir, r.temporary, 0) != 0) return {"cannot remove the temporary file", errno};
  return {};
}

/// Opens the existing file name in dir as old, with st its status; returns 0 or the
/// error number. It must be writable by the user, as it would be written in place: the
/// permissions its owner set are not bypassed by replacing it. It stays open for its
/// ACL to be read.
int open_existing(int dir, const char* name, struct stat& st, int& old) {
  old = openat(dir, name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (old < 0) return errno;
  if (fstat(old, &st) == 0) return 0;
  const int error = errno;
  close(old);
  old = -1;
  return error;
}

}  // namespace

ReplaceError begin_replacement(const char* name, Replacement& r) {
  r = Replacement();
  Place place = {AT_FDCWD, {}};
  struct stat st = {};
  int found = 0;
  const Found kind = find_file(name, place, st, found);
  if (kind == Found::refused) {
    if (place.dir != AT_FDCWD) close(place.dir);
    return {
        "cannot open for writing: another user's link in a sticky folder open to all is "
        "not followed",
        0};
  }
  if (place.dir == AT_FDCWD) place.dir = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  // Where the working folder cannot be opened, its error is the one to report.
  const int dir_error = place.dir < 0 ? errno : 0;
  r.dir = place.dir;
  if (kind == Found::in_place || (r.dir >= 0 && folder_keeps_names(r.dir))) {
    if (r.dir >= 0) close(r.dir);
    return open_in_place(name, r);
  }
  int old = -1;
  if (found == 0 && r.dir >= 0) {
    if (const int error = open_existing(r.dir, place.name, st, old); error != 0) {
      close(r.dir);
      r.dir = -1;
      return {cannot_open, error};
    }
  }
  std::memcpy(r.target, place.name, sizeof r.target);
  const int error = r.dir < 0 ? dir_error : create_temporary(r, found == 0 ? 0600 : 0666);
  ReplaceError adopted;
  if (error == 0 && found == 0) adopted = adopt(r.fd, st, old);
  if (old >= 0) close(old);
  if (adopted.what != nullptr) {
    // Where the temporary cannot be removed, it stays noted, and the program's end
    // names it.
    discard_temporary(r);
    return adopted;
  }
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
  if (renameat(r.dir, r.temporary, r.dir, r.target) != 0) {
    // A file mounted on its own name is busy for a rename, but may still be written.
    if (errno != EBUSY) return {"cannot replace the file", errno};
    if (const ReplaceError e = copy_in_place(r); e.what != nullptr) return e;
  }
  keep_file();
  close(r.dir);
  r.dir = -1;
  return {};
}

}  // namespace posix
