/*
 * Creates a dot-named file with a random suffix beside its target, retrying on name clashes, and
 * on discard unlinks it before dropping its removal note.
 */
#include "posix/temporary.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "posix/signals.h"

namespace posix {
namespace {

/// Six letters or digits, different for each call and each process.
void random_suffix(char* out) {
  static constexpr char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static uint64_t counter = 0;
  uint64_t v = 0;
  if (getrandom(&v, sizeof v, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof v))
    v = static_cast<uint64_t>(getpid()) * 2654435761u ^ static_cast<uint64_t>(std::time(nullptr));
  // The counter keeps calls apart when the fallback above repeats its value within one second.
  v += ++counter * 0x9E3779B97F4A7C15u;
  // Base 62, lowest digit first: 63 gives "bbaaaa".
  for (int i = 0; i < 6; ++i, v /= 62) out[i] = digits[v % 62];
}

}  // namespace

int create_temporary(int dir, const char* target, mode_t mode, char (&temporary)[NAME_MAX + 1],
                     Fd& file) {
  long longest = fpathconf(dir, _PC_NAME_MAX);
  // At a limit of 255, up to 247 bytes of target stay: 1 + 247 + 1 + 6.
  if (longest <= 0 || longest > NAME_MAX) longest = NAME_MAX;
  // "." + name + "." + six characters, the name cut to fit.
  const size_t keep = std::min(std::strlen(target), static_cast<size_t>(longest) - 8);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char* out = temporary;
    *out++ = '.';
    std::memcpy(out, target, keep);
    out += keep;
    *out++ = '.';
    random_suffix(out);
    out[6] = '\0';
    // The file and the note to remove it come into being together.
    block_ending_signals();
    file = Fd(openat(dir, temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    // Saved at once, as the calls below may change errno.
    const int error = file.get() < 0 ? errno : 0;
    if (file.get() >= 0) remove_on_end(dir, temporary);
    unblock_ending_signals();
    // Only a taken name earns another try with a new suffix.
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

void discard_temporary(Replacement& r) {
  close(r.fd);
  r.fd = -1;
  // On failure r.dir stays open, since the noted name is relative to it.
  if (unlinkat(r.dir, r.temporary, 0) != 0) return;
  keep_file();
  close(r.dir);
  r.dir = -1;
}

}  // namespace posix
