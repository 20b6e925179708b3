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

}  // namespace

bool folder_keeps_names(int dir) {
  const Fd folder(openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return false;  // then the attempt itself tells
  int flags = 0;
  return ioctl(folder.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
         (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

ReplaceError open_in_place(const char* name, Replacement& r) {
  r.dir = -1;
  Fd fd(open(name, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666));
  if (fd.get() < 0) return {cannot_open, errno};
  if (const int error = lock_and_truncate(fd.get()); error != 0) return {cannot_open, error};
  r.fd = fd.release();
  return {};
}

ReplaceError copy_in_place(Replacement& r) {
  const Fd in(openat(r.dir, r.temporary, O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return {"cannot replace the file", errno};
  Fd out(openat(r.dir, r.target, O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
  int error = out.get() < 0 ? errno : lock_and_truncate(out.get());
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
