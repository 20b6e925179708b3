#include "save/temporary.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "posix/signals.h"

namespace save {
namespace {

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

/// A new name for the temporary file of target in the folder dir, in temporary: "." +
/// target + "." + six characters, target cut so that the name fits the folder.
void new_name(int dir, const char* target, char (&temporary)[NAME_MAX + 1]) {
  long longest = fpathconf(dir, _PC_NAME_MAX);
  if (longest <= 0 || longest > NAME_MAX) longest = NAME_MAX;
  const size_t keep = std::min(std::strlen(target), static_cast<size_t>(longest) - 8);
  char* out = temporary;
  *out++ = '.';
  std::memcpy(out, target, keep);
  out += keep;
  *out++ = '.';
  random_suffix(out);
  out[6] = '\0';
}

/// Makes a file under a new name beside target in dir, with make(name), which returns 0
/// or the error number: the file and its note for removal come into being together (a
/// name that cannot be noted is taken back), and a name in use is followed by another.
/// Returns 0 or the error number.
template <typename Make>
int make_named(int dir, const char* target, char (&temporary)[NAME_MAX + 1], Make make) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    new_name(dir, target, temporary);
    posix::block_ending_signals();
    int error = make(temporary);
    if (error == 0 && (error = posix::remove_on_end(dir, temporary)) != 0)
      unlinkat(dir, temporary, 0);
    posix::unblock_ending_signals();
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

}  // namespace

int create_temporary(int dir, mode_t mode, Replacement& r) {
  // Unnamed, it can be named at the end only through /proc.
  if (faccessat(AT_FDCWD, "/proc/self/fd", X_OK, 0) == 0) {
    posix::Fd file(openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (file.get() >= 0) {
      r.fd = std::move(file);
      r.via = Via::unnamed;
      return 0;
    }
    // A file system that makes no unnamed file (EISDIR from a kernel that knows none).
    if (errno != EOPNOTSUPP && errno != EISDIR) return errno;
  }
  posix::Fd file;
  const int error = make_named(dir, r.target, r.temporary, [&](const char* name) {
    file = posix::Fd(openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    return file.get() >= 0 ? 0 : errno;
  });
  if (error != 0) return error;
  r.fd = std::move(file);
  r.via = Via::named;
  return 0;
}

int name_temporary(Replacement& r) {
  if (r.via != Via::unnamed) return 0;
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", r.fd.get());
  const int error = make_named(r.dir.get(), r.target, r.temporary, [&](const char* name) {
    return linkat(AT_FDCWD, path, r.dir.get(), name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
  });
  if (error == 0) r.via = Via::named;
  return error;
}

void discard_temporary(Replacement& r) {
  r.fd = posix::Fd();
  const bool removed = r.via != Via::named || unlinkat(r.dir.get(), r.temporary, 0) == 0;
  if (removed) posix::keep_file();
  r.dir = posix::Fd();
  r.via = Via::none;
}

}  // namespace save
