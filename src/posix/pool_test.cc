#include "posix/pool.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "study/sweep.h"
#include "testkit/digest.h"

namespace posix {
namespace {

using study::count_errors;
using study::maxcamp;
using study::sweep_count;
using testkit::all_bits;

TEST(Pool, EveryIndexOnceAndNoMoreThreadsThanWork) {
  for (int total : {0, 1, 5, 300}) {
    for (int threads : {1, 2, 7, 64, 1000000}) {
      std::vector<std::atomic<int>> runs(total);
      std::mutex mutex;
      std::vector<pthread_t> seen;
      auto work = [&](int i) {
        runs[i].fetch_add(1);
        const std::lock_guard<std::mutex> lock(mutex);
        if (std::none_of(seen.begin(), seen.end(),
                         [](pthread_t t) { return pthread_equal(t, pthread_self()); }))
          seen.push_back(pthread_self());
      };
      run_parallel(total, threads, work);
      for (int i = 0; i < total; ++i)
        ASSERT_EQ(1, runs[i].load()) << total << " " << threads << " " << i;
      EXPECT_LE(static_cast<int>(seen.size()), std::max(1, std::min(total, threads)))
          << total << " pieces on " << threads << " threads";
    }
  }
}

TEST(Pool, TheCpusAllowedNotTheMachines) {
  // As taskset -c 0 or a cpuset of one CPU would leave the process.
  cpu_set_t before;
  ASSERT_EQ(0, sched_getaffinity(0, sizeof before, &before));
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(0, sched_setaffinity(0, sizeof one, &one));
  const int narrowed = allowed_cpus();
  ASSERT_EQ(0, sched_setaffinity(0, sizeof before, &before));
  EXPECT_EQ(1, narrowed);
  EXPECT_EQ(CPU_COUNT(&before), allowed_cpus());
}

TEST(Pool, SweepGivesTheSameBitsOnAnyNumberOfThreads) {
  // deriv's counts and a few beyond, so that the counts differ in length as convergenza's do.
  std::vector<int32_t> counts(maxcamp);
  for (int32_t n = 1; n <= maxcamp; ++n) counts[n - 1] = n;
  counts.insert(counts.end(), {1122, 4467, 20000});
  const int total = static_cast<int>(counts.size());
  std::vector<count_errors> one(counts.size());
  for (int i = 0; i < total; ++i) one[i] = sweep_count(counts[i]);
  for (int threads : {2, 7, 64}) {
    std::vector<count_errors> many(counts.size());
    auto work = [&](int i) { many[i] = sweep_count(counts[i]); };
    run_parallel(total, threads, work);
    for (int i = 0; i < total; ++i)
      ASSERT_EQ(all_bits(one[i]), all_bits(many[i])) << threads << " threads, n = " << counts[i];
  }
}

}  // namespace
}  // namespace posix
