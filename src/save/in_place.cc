#include "save/in_place.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

#include "posix/diagnose.h"
#include "posix/fd.h"
#include "posix/signals.h"
#include "posix/write_all.h"
#include "save/trust.h"

namespace save {
namespace {

/// Opens name in the folder dir for writing in place, created where it is missing and
/// never through a link but a link of /proc that the walk found the kernel must follow
/// (kernel_link), shown as shown in diagnostics. The open does not wait: a FIFO that no
/// program reads yet would hold it with nothing said, so there it says what it waits
/// for, once, then waits. Returns the descriptor, blocking, or -1 with errno set.
int open_for_writing(int dir, const char* name, const char* shown, bool kernel_link) {
  const int flags = O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | (kernel_link ? 0 : O_NOFOLLOW);
  posix::Fd fd(openat(dir, name, flags | O_NONBLOCK, 0666));
  if (fd.get() < 0) {
    const int error = errno;
    struct stat st = {};
    if (error != ENXIO || fstatat(dir, name, &st, kernel_link ? 0 : AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISFIFO(st.st_mode)) {
      errno = error;  // not a FIFO without a reader, but whatever it is (a socket)
      return -1;
    }
    posix::diagnose(shown, "waiting for a program to read the FIFO");
    do {
      fd = posix::Fd(openat(dir, name, flags, 0666));
    } while (fd.get() < 0 && errno == EINTR);
    return fd.release();
  }
  const int status = fcntl(fd.get(), F_GETFL);
  if (status < 0 || fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return -1;
  return fd.release();
}

/// Takes the lock on the regular file fd (named name in diagnostics) for the whole of
/// an in-place write: at once where it is free, else after saying once that another
/// program holds it. Two runs at once write one after the other; a reader that takes
/// a shared lock reads a whole table. Returns 0 or the error number.
int lock(int fd, const char* name) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
  if (errno != EWOULDBLOCK) return errno;
  posix::diagnose(name, "waiting for another program to let go of its lock on the file");
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

/// Makes room for size bytes in the regular file fd, now old_size long, whose content
/// stays as it was; returns 0 or the error number (ENOSPC, EDQUOT, or EFBIG for a file
/// size limit). Where the file system reserves no room, the part beyond the old end is
/// written with zeros instead, and cut off again where even that does not fit.
int reserve(int fd, off_t size, off_t old_size) {
  // A reservation beyond the end ignores the file size limit, which the writes would
  // then meet half-way.
  rlimit limit = {};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(size) > limit.rlim_cur)
    return EFBIG;
  if (size == 0) return 0;
  int error = 0;
  while ((error = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0 ? 0 : errno) == EINTR) {
  }
  if (error != EOPNOTSUPP && error != ENOSYS) return error;
  static const char zeros[4096] = {};
  for (off_t at = old_size; at < size;) {
    const ssize_t n =
        pwrite(fd, zeros, static_cast<size_t>(std::min<off_t>(sizeof zeros, size - at)), at);
    if (n > 0) {
      at += n;
    } else if (n < 0 && errno != EINTR) {
      error = errno;
      if (ftruncate(fd, old_size) != 0) return errno;
      return error;
    }
  }
  return 0;
}

/// Writes the new content, size bytes that put(fd) writes from the file's offset, over
/// the regular file fd from its start, once there is room for all of it; then cuts off
/// what is left of the old content. A write that fails before its first byte leaves
/// the old content as it was; one that fails later leaves the new content's first
/// part, cut where it stops, never a mixture of the two tables. Returns 0 or the error
/// number.
template <typename Put>
int rewrite(int fd, off_t size, Put put) {
  struct stat st = {};
  if (fstat(fd, &st) != 0) return errno;
  // No ending signal stops the write half-way: it ends the program once the file is
  // whole. The write of a regular file takes no longer than the disk.
  posix::block_ending_signals();
  int error = reserve(fd, size, st.st_size);
  if (error == 0 && lseek(fd, 0, SEEK_SET) != 0) error = errno;
  if (error == 0) {
    error = put(fd);
    off_t written = error == 0 ? size : lseek(fd, 0, SEEK_CUR);
    if (error != 0 && written == 0) written = st.st_size;  // the old length, zeros cut off
    if (written >= 0 && ftruncate(fd, written) != 0 && error == 0) error = errno;
  }
  posix::unblock_ending_signals();
  return error;
}

/// The rule for writing into the file of status st in the folder of status folder, its
/// other hard links among it: no error where it may be; else its refusal, whose words r
/// holds.
ReplaceError judge(const struct stat& folder, const struct stat& st, Replacement& r) {
  constexpr std::string_view lead = "cannot open for writing: ";
  const uid_t user = geteuid();
  if (const Distrust why = distrust(folder, st, user); why != Distrust::none)
    return {refusal(r.refusal, lead, S_ISFIFO(st.st_mode) ? "FIFO" : "file", why, "written into")
                .data(),
            0};
  // The user's own file under a name that another may have linked to it: written in
  // place, the table would go into a file of the user's elsewhere (a thesis).
  if (const Distrust why = distrust_links(folder, st, user); why != Distrust::none)
    return {links_refusal(r.refusal, lead, "file", why, "written into").data(), 0};
  return {};
}

}  // namespace

bool folder_keeps_names(int dir) {
  const posix::Fd folder(openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return false;  // then the attempt itself tells
  int flags = 0;
  return ioctl(folder.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
         (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

ReplaceError open_in_place(const Place& place, Replacement& r) {
  r.dir = posix::Fd();
  // Another user's FIFO is not even opened: the open would wait for a reader, and let
  // theirs know.
  if (place.found == 0) {
    if (const ReplaceError e = judge(place.folder, place.st, r); e.what != nullptr) return e;
  }
  posix::Fd fd(open_for_writing(place.dir.get(), place.name, r.name, place.kernel_link));
  if (fd.get() < 0) return {cannot_open, errno};
  // What is open is judged too: another may have put something else under the name
  // since it was walked.
  struct stat st = {};
  if (fstat(fd.get(), &st) != 0) return {cannot_open, errno};
  if (const ReplaceError e = judge(place.folder, st, r); e.what != nullptr) return e;
  // A device or a FIFO has nothing to lock.
  if (S_ISREG(st.st_mode)) {
    if (const int error = lock(fd.get(), r.name); error != 0) return {cannot_open, error};
  }
  r.fd = std::move(fd);
  r.via = Via::in_place;
  return {};
}

ReplaceError write_in_place(Replacement& r, const char* data, size_t size) {
  posix::Fd fd = std::move(r.fd);
  r.via = Via::none;
  struct stat st = {};
  int error = fstat(fd.get(), &st) == 0 ? 0 : errno;
  if (error == 0 && S_ISREG(st.st_mode)) {
    error = rewrite(fd.get(), static_cast<off_t>(size),
                    [&](int to) { return posix::write_all(to, data, size); });
  } else if (error == 0) {
    error = posix::write_all(fd.get(), data, size);
  }
  // A close may be the first to report a write that failed (as on a network file system).
  if (fd.close() != 0 && error == 0) error = errno;
  if (error != 0) return {"cannot write", error};
  return {};
}

ReplaceError copy_in_place(Replacement& r) {
  const posix::Fd in(openat(r.dir.get(), r.temporary, O_RDONLY | O_CLOEXEC));
  struct stat content = {};
  if (in.get() < 0 || fstat(in.get(), &content) != 0) return {"cannot replace the file", errno};
  posix::Fd out(openat(r.dir.get(), r.target, O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
  if (out.get() < 0) return {"cannot write", errno};
  struct stat folder = {};
  struct stat st = {};
  if (fstat(r.dir.get(), &folder) != 0 || fstat(out.get(), &st) != 0)
    return {"cannot write", errno};
  if (const ReplaceError e = judge(folder, st, r); e.what != nullptr) return e;
  int error = lock(out.get(), r.name);
  if (error == 0) {
    error = rewrite(out.get(), content.st_size, [&](int to) {
      for (;;) {
        const ssize_t n = sendfile(to, in.get(), nullptr, size_t{1} << 30);
        if (n == 0) return 0;
        if (n < 0 && errno != EINTR) return errno;
      }
    });
  }
  // A close may be the first to report a write that failed (as on a network file system).
  if (out.get() >= 0 && out.close() != 0 && error == 0) error = errno;
  if (error != 0) return {"cannot write", error};
  // Its note goes with the rest of the replacement, in finish_replacement.
  if (unlinkat(r.dir.get(), r.temporary, 0) != 0)
    return {"cannot remove the temporary file", errno};
  return {};
}

}  // namespace save
