#include "posix/in_place.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "posix/fd.h"
#include "posix/trust.h"

namespace posix {
namespace {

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

/// The rule for writing into the file of status st in the folder of status folder: no
/// error where it may be; else its refusal, whose words r holds.
ReplaceError judge(const struct stat& folder, const struct stat& st, Replacement& r) {
  const Distrust why = distrust(folder, st, geteuid());
  if (why == Distrust::none) return {};
  return {refusal(r.refusal, "cannot open for writing: ", S_ISFIFO(st.st_mode) ? "FIFO" : "file",
                  why, "written into")
              .data(),
          0};
}

}  // namespace

bool folder_keeps_names(int dir) {
  const Fd folder(openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return false;  // then the attempt itself tells
  int flags = 0;
  return ioctl(folder.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
         (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

ReplaceError open_in_place(const Place& place, Replacement& r) {
  r.dir = -1;
  // Another user's FIFO is not even opened: the open would wait for a reader, and let
  // theirs know.
  if (place.found == 0) {
    if (const ReplaceError e = judge(place.folder, place.st, r); e.what != nullptr) return e;
  }
  Fd fd(openat(place.dir.get(), place.name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
               0666));
  if (fd.get() < 0) return {cannot_open, errno};
  // What is open is judged too: another may have put something else under the name
  // since it was walked.
  struct stat st = {};
  if (fstat(fd.get(), &st) != 0) return {cannot_open, errno};
  if (const ReplaceError e = judge(place.folder, st, r); e.what != nullptr) return e;
  if (const int error = lock_and_truncate(fd.get()); error != 0) return {cannot_open, error};
  r.fd = fd.release();
  return {};
}

ReplaceError copy_in_place(Replacement& r) {
  const Fd in(openat(r.dir, r.temporary, O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return {"cannot replace the file", errno};
  Fd out(openat(r.dir, r.target, O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
  if (out.get() < 0) return {"cannot write", errno};
  struct stat folder = {};
  struct stat st = {};
  if (fstat(r.dir, &folder) != 0 || fstat(out.get(), &st) != 0) return {"cannot write", errno};
  if (const ReplaceError e = judge(folder, st, r); e.what != nullptr) return e;
  int error = lock_and_truncate(out.get());
  while (error == 0) {
    const ssize_t n = sendfile(out.get(), in.get(), nullptr, size_t{1} << 30);
    if (n == 0) break;
    if (n < 0 && errno != EINTR) error = errno;
  }
  // A close may be the first to report a write that failed (as on a network file system).
  if (out.get() >= 0 && out.close() != 0 && error == 0) error = errno;
  if (error != 0) return {"cannot write", error};
  // Its note goes with the rest of the replacement, in finish_replacement.
  if (unlinkat(r.dir, r.temporary, 0) != 0) return {"cannot remove the temporary file", errno};
  return {};
}

}  // namespace posix
