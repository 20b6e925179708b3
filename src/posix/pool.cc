#include "posix/pool.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdlib>

#include "posix/cpu_quota.h"

namespace posix {
namespace {

/// The work shared by the threads: the next index to take, and what to do with it.
struct Job {
  void (*run)(void*, int);
  void* context;
  int total;
  std::atomic<int> next{0};
};

/// Takes indices until none is left.
void* work(void* job) {
  Job& j = *static_cast<Job*>(job);
  for (int i; (i = j.next.fetch_add(1, std::memory_order_relaxed)) < j.total;) j.run(j.context, i);
  return nullptr;
}

/// A worker's stack. The work is a loop with a few numbers in it; the default 8 MiB
/// would be address space that a small limit (ulimit -v) needs for the main stack.
size_t worker_stack() { return std::max<size_t>(PTHREAD_STACK_MIN, size_t{1} << 18); }

}  // namespace

int allowed_cpus() {
  cpu_set_t set;
  // A machine of more CPUs than a cpu_set_t holds: all that are online.
  const int mask =
      sched_getaffinity(0, sizeof set, &set) == 0
          ? std::max(1, CPU_COUNT(&set))
          : static_cast<int>(std::clamp(sysconf(_SC_NPROCESSORS_ONLN), 1L, long{INT_MAX}));
  const int quota = quota_cpus();
  return quota > 0 ? std::min(mask, quota) : mask;
}

void run_parallel(int total, int threads, void (*run)(void*, int), void* context) {
  Job job{run, context, total};
  const int wanted = std::min(threads, total) - 1;
  // malloc, not a vector: a failure is no exception but one worker fewer, down to none.
  auto* workers =
      wanted > 0 ? static_cast<pthread_t*>(std::malloc(sizeof(pthread_t) * wanted)) : nullptr;
  int made = 0;
  if (workers != nullptr) {
    pthread_attr_t attr;
    const bool sized = pthread_attr_init(&attr) == 0;
    if (sized) pthread_attr_setstacksize(&attr, worker_stack());
    while (made < wanted &&
           pthread_create(&workers[made], sized ? &attr : nullptr, work, &job) == 0)
      ++made;
    if (sized) pthread_attr_destroy(&attr);
  }
  work(&job);
  for (int t = 0; t < made; ++t) pthread_join(workers[t], nullptr);
  std::free(workers);
}

}  // namespace posix
