#include "save/replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "posix/fd.h"
#include "posix/signals.h"
#include "posix/write_all.h"
#include "save/adopt.h"
#include "save/in_place.h"
#include "save/temporary.h"
#include "save/trust.h"
#include "save/walk.h"

namespace save {
namespace {

/// Whether error says that the folder does not let a file be created in it.
bool folder_refuses(int error) { return error == EACCES || error == EPERM || error == EROFS; }

/// What is left when no temporary file can be made beside the end of place, for the
/// error number error: where the folder takes no new file, the file itself may still be
/// written, in place; anything else fails the save.
ReplaceError without_temporary(const Place& place, int error, Replacement& r) {
  if (!folder_refuses(error)) return {cannot_open, error};
  return open_in_place(place, r);
}

/// Opens the existing file name in dir as old, with st its status; returns 0 or the
/// error number. It must be writable by the user, as it would be written in place: the
/// permissions its owner set are not bypassed by replacing it. It stays open for its
/// ACL to be read, and is never written: should another have put a FIFO or a link under
/// the name since it was walked, the open neither waits for a reader nor follows it.
int open_existing(int dir, const char* name, struct stat& st, posix::Fd& old) {
  old = posix::Fd(openat(dir, name, O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (old.get() < 0) return errno;
  return fstat(old.get(), &st) == 0 ? 0 : errno;
}

/// Puts the folder dir's names on the disk, the new one among them: after a power loss
/// the name holds the new file, not the old one, nor none. Returns 0 or the error
/// number; a folder that cannot be opened to be read, or a file system that syncs no
/// folder, is left to the system to write.
int sync_folder(int dir) {
  const posix::Fd folder(openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0 || fsync(folder.get()) == 0) return 0;
  return errno == EINVAL || errno == ENOTSUP ? 0 : errno;
}

}  // namespace

ReplaceError begin_replacement(const char* name, Replacement& r) {
  r = Replacement();
  r.name = name;
  Place place;
  walk(name, place);
  if (place.reached == Reached::refused)
    return {
        refusal(r.refusal, "cannot open for writing: ", place.what, place.why, place.done).data(),
        0};
  if (place.reached == Reached::failed) return {cannot_open, place.found};
  // A FIFO, a device, a folder: written in place, or refused by what they are. So is
  // what a link of /proc leads to, a stream the program has open: no file can be made
  // beside it.
  if (place.found == 0 && (place.kernel_link || !S_ISREG(place.st.st_mode)))
    return open_in_place(place, r);
  if (place.dir.get() == AT_FDCWD) {
    posix::Fd working(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    // The working folder's own error, which no later call may overwrite.
    if (working.get() < 0) return without_temporary(place, errno, r);
    place.dir = std::move(working);
  }
  if (folder_keeps_names(place.dir.get())) return open_in_place(place, r);
  posix::Fd old;
  const int found = place.found;
  struct stat st = place.st;
  if (found == 0) {
    if (const int error = open_existing(place.dir.get(), place.name, st, old); error != 0)
      return {cannot_open, error};
  }
  std::memcpy(r.target, place.name, sizeof r.target);
  if (const int error = create_temporary(place.dir.get(), found == 0 ? 0600 : 0666, r); error != 0)
    return without_temporary(place, error, r);
  r.dir = std::move(place.dir);
  if (found != 0) return {};
  if (const ReplaceError adopted = adopt(r.fd.get(), st, old.get(), name);
      adopted.what != nullptr) {
    // Where the temporary cannot be removed, it stays noted, and the program's end
    // names it.
    discard_temporary(r);
    return adopted;
  }
  return {};
}

ReplaceError finish_replacement(Replacement& r, const char* data, size_t size) {
  if (in_place(r)) return write_in_place(r, data, size);
  // The content is on the disk before its name is: after a crash the file holds the
  // old run or the new one, never a new name over a hole.
  int error = posix::write_all(r.fd.get(), data, size);
  if (error == 0 && fsync(r.fd.get()) != 0) error = errno;
  const int named = error == 0 ? name_temporary(r) : 0;
  if (r.fd.close() != 0 && error == 0) error = errno;
  if (error != 0) return {"cannot write", error};
  if (named != 0) return {"cannot replace the file", named};
  if (renameat(r.dir.get(), r.temporary, r.dir.get(), r.target) != 0) {
    // A file mounted on its own name is busy for a rename, but may still be written.
    if (errno != EBUSY) return {"cannot replace the file", errno};
    if (const ReplaceError e = copy_in_place(r); e.what != nullptr) return e;
  }
  posix::keep_file();
  r.via = Via::none;
  error = sync_folder(r.dir.get());
  r.dir = posix::Fd();
  if (error != 0) return {"cannot write the folder to the disk", error};
  return {};
}

}  // namespace save
