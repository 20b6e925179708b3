#include "testkit/faults.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace testkit {

Fault fault;
Fault second_fault;
ThreadLog thread_log;

bool no_fork() { return std::getenv("DERIV_TEST_NO_FORK") != nullptr; }

namespace {

/// Whether this call of call must fail by the fault f, with errno set.
bool fails_by(Fault& f, const char* call) {
  if (f.call == nullptr || std::strcmp(f.call, call) != 0 || f.count <= 0) return false;
  if (f.skip > 0) {
    --f.skip;
    return false;
  }
  --f.count;
  errno = f.error;
  return true;
}

/// Whether this call of call must fail, by either fault, with errno set.
bool fails(const char* call) { return fails_by(fault, call) || fails_by(second_fault, call); }

}  // namespace
}  // namespace testkit

using testkit::fails;

// The names are the linker's: --wrap=call sends the calls to __wrap_call, and
// __real_call to the call itself.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
int __real_fchmod(int fd, mode_t mode);
int __real_fchown(int fd, uid_t owner, gid_t group);
int __real_fsync(int fd);
int __real_close(int fd);
int __real_open(const char* path, int flags, ...);
int __real_openat(int dir, const char* path, int flags, ...);
int __real_poll(pollfd* fds, nfds_t n, int timeout);
ssize_t __real_fgetxattr(int fd, const char* name, void* value, size_t size);
int __real_fsetxattr(int fd, const char* name, const void* value, size_t size, int flags);
int __real_fremovexattr(int fd, const char* name);
int __real_ioctl(int fd, unsigned long request, ...);
int __real_renameat(int from_dir, const char* from, int to_dir, const char* to);
int __real_linkat(int from_dir, const char* from, int to_dir, const char* to, int flags);
int __real_fallocate(int fd, int mode, off_t offset, off_t length);
ssize_t __real_write(int fd, const void* data, size_t size);
int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                          void* (*start)(void*), void* argument);
int __real_pthread_join(pthread_t thread, void** result);
int __real_posix_spawnattr_init(posix_spawnattr_t* attributes);
int __real_posix_spawnattr_setsigdefault(posix_spawnattr_t* attributes, const sigset_t* set);
int __real_posix_spawnattr_setflags(posix_spawnattr_t* attributes, short flags);

/// fchmod, or its fault.
int __wrap_fchmod(int fd, mode_t mode) { return fails("fchmod") ? -1 : __real_fchmod(fd, mode); }

/// fchown, or its fault.
int __wrap_fchown(int fd, uid_t owner, gid_t group) {
  return fails("fchown") ? -1 : __real_fchown(fd, owner, group);
}

/// fsync, or its fault.
int __wrap_fsync(int fd) { return fails("fsync") ? -1 : __real_fsync(fd); }

/// close, or its fault: the descriptor is closed all the same, as Linux does.
int __wrap_close(int fd) {
  const int done = __real_close(fd);
  return fails("close") ? -1 : done;
}

/// open, or its fault.
int __wrap_open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list rest;
    va_start(rest, flags);
    mode = va_arg(rest, mode_t);
    va_end(rest);
  }
  if (fails("open")) return -1;
  return __real_open(path, flags, mode);
}

/// openat, or its fault, for the creation of a temporary file only (exclusive, or
/// unnamed).
int __wrap_openat(int dir, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list rest;
    va_start(rest, flags);
    mode = va_arg(rest, mode_t);
    va_end(rest);
  }
  if (((flags & O_EXCL) != 0 || (flags & O_TMPFILE) == O_TMPFILE) && fails("openat")) return -1;
  return __real_openat(dir, path, flags, mode);
}

/// poll, or its fault.
int __wrap_poll(pollfd* fds, nfds_t n, int timeout) {
  return fails("poll") ? -1 : __real_poll(fds, n, timeout);
}

/// fgetxattr, or its fault.
ssize_t __wrap_fgetxattr(int fd, const char* name, void* value, size_t size) {
  return fails("fgetxattr") ? -1 : __real_fgetxattr(fd, name, value, size);
}

/// fsetxattr, or its fault.
int __wrap_fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  return fails("fsetxattr") ? -1 : __real_fsetxattr(fd, name, value, size, flags);
}

/// fremovexattr, or its fault.
int __wrap_fremovexattr(int fd, const char* name) {
  return fails("fremovexattr") ? -1 : __real_fremovexattr(fd, name);
}

/// ioctl, or, for FS_IOC_SETFLAGS, its fault (named so); every request here takes one
/// pointer.
int __wrap_ioctl(int fd, unsigned long request, ...) {
  va_list rest;
  va_start(rest, request);
  void* argument = va_arg(rest, void*);
  va_end(rest);
  if (request == FS_IOC_SETFLAGS && fails("FS_IOC_SETFLAGS")) return -1;
  if (request == FS_IOC_GETFLAGS && fails("FS_IOC_GETFLAGS")) return -1;
  return __real_ioctl(fd, request, argument);
}

/// renameat, or its fault.
int __wrap_renameat(int from_dir, const char* from, int to_dir, const char* to) {
  return fails("renameat") ? -1 : __real_renameat(from_dir, from, to_dir, to);
}

/// linkat, or its fault.
int __wrap_linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  return fails("linkat") ? -1 : __real_linkat(from_dir, from, to_dir, to, flags);
}

/// fallocate, or its fault.
int __wrap_fallocate(int fd, int mode, off_t offset, off_t length) {
  return fails("fallocate") ? -1 : __real_fallocate(fd, mode, offset, length);
}

/// write, or its fault: a failure, or a write cut short.
ssize_t __wrap_write(int fd, const void* data, size_t size) {
  if (fails("write")) return -1;
  for (const testkit::Fault& f : {testkit::fault, testkit::second_fault}) {
    if (f.call != nullptr && std::strcmp(f.call, "write") == 0 && f.limit > 0 && size > f.limit)
      size = f.limit;
  }
  return __real_write(fd, data, size);
}

/// pthread_create, or its fault (which, as the real call's failure, sets no thread);
/// each start and the stack it asks for logged.
int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                          void* (*start)(void*), void* argument) {
  if (fails("pthread_create")) return errno;
  const int error = __real_pthread_create(thread, attributes, start, argument);
  if (error != 0) return error;
  size_t stack = 0;
  if (attributes != nullptr) pthread_attr_getstacksize(attributes, &stack);
  testkit::thread_log.started.push_back(*thread);
  testkit::thread_log.stacks.push_back(stack);
  return 0;
}

/// pthread_join of a thread that was started, logged; any other is refused, not passed
/// on, since joining it would be undefined.
int __wrap_pthread_join(pthread_t thread, void** result) {
  const std::vector<pthread_t>& started = testkit::thread_log.started;
  if (std::none_of(started.begin(), started.end(),
                   [&](pthread_t t) { return pthread_equal(t, thread) != 0; })) {
    ++testkit::thread_log.unknown_joins;
    return ESRCH;
  }
  testkit::thread_log.joined.push_back(thread);
  return __real_pthread_join(thread, result);
}
// The spawn attributes' calls return their error number, as the threads' do.
int __wrap_posix_spawnattr_init(posix_spawnattr_t* attributes) {
  return fails("posix_spawnattr_init") ? errno : __real_posix_spawnattr_init(attributes);
}
int __wrap_posix_spawnattr_setsigdefault(posix_spawnattr_t* attributes, const sigset_t* set) {
  return fails("posix_spawnattr_setsigdefault")
             ? errno
             : __real_posix_spawnattr_setsigdefault(attributes, set);
}
int __wrap_posix_spawnattr_setflags(posix_spawnattr_t* attributes, short flags) {
  return fails("posix_spawnattr_setflags") ? errno
                                           : __real_posix_spawnattr_setflags(attributes, flags);
}
}
// NOLINTEND(bugprone-reserved-identifier)
