// Preloaded into convergenza, notes each thread it starts: one line per start that went
// through, in the file that COUNT_THREADS_LOG names. A test counts the lines to know how
// many threads the sweep asked for.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
  using create_t = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = reinterpret_cast<create_t>(dlsym(RTLD_NEXT, "pthread_create"));
  const int error = real(thread, attributes, start, argument);
  if (const char* log = std::getenv("COUNT_THREADS_LOG"); log != nullptr && error == 0) {
    const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      [[maybe_unused]] const ssize_t n = write(fd, "started\n", 8);
      close(fd);
    }
  }
  return error;
}
