// A file descriptor that closes itself: the one owner of an open file, so that no path
// out of a function leaves one open.
#pragma once

#include <unistd.h>

#include <cerrno>

namespace posix {

/// An open file descriptor, closed when its owner goes; a negative number (none, or
/// AT_FDCWD) is held but never closed.
class Fd {
 public:
  /// No descriptor.
  Fd() = default;

  /// Owns fd, as an open call returned it.
  explicit Fd(int fd) : fd_(fd) {}

  /// Not copied: a descriptor has one owner, which closes it once.
  Fd(const Fd&) = delete;

  /// Not copied, as above.
  Fd& operator=(const Fd&) = delete;

  /// Takes other's descriptor, leaving it none.
  Fd(Fd&& other) noexcept : fd_(other.release()) {}

  /// Closes the descriptor held, then takes other's.
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      drop();
      fd_ = other.release();
    }
    return *this;
  }

  /// Closes the descriptor, leaving errno as it was: the error a caller reads after it
  /// is the failing call's.
  ~Fd() { drop(); }

  /// The descriptor, still owned.
  [[nodiscard]] int get() const { return fd_; }

  /// The descriptor, no longer owned: the caller closes it.
  [[nodiscard]] int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

  /// Closes the descriptor now, for a caller that needs to know whether that failed:
  /// returns what close returns, errno set on failure. It is not closed again, even
  /// where the close failed, since Linux frees the number all the same.
  int close() { return ::close(release()); }

 private:
  /// Closes the descriptor, if it is one, keeping errno.
  void drop() {
    if (fd_ < 0) return;
    const int error = errno;
    ::close(fd_);
    errno = error;
    fd_ = -1;
  }

  int fd_ = -1;
};

}  // namespace posix
