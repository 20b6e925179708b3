// Preloaded into convergenza, makes every attempt to start a thread fail, as it does
// where a limit on processes or on address space leaves no room for one. Each refusal
// leaves the file that NO_THREADS_MARK names, so a test knows that an attempt was made.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern "C" int pthread_create(pthread_t* /*thread*/, const pthread_attr_t* /*attributes*/,
                              void* (* /*start*/)(void*), void* /*argument*/) {
  if (const char* mark = std::getenv("NO_THREADS_MARK")) {
    const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
  }
  return EAGAIN;
}
