#include "posix/pool.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "posix/cpu_quota.h"
#include "study/sweep.h"
#include "testkit/digest.h"
#include "testkit/faults.h"

namespace posix {
namespace {

using study::count_errors;
using study::maxcamp;
using study::sweep_count;
using testkit::all_bits;
using testkit::Fault;
using testkit::fault;
using testkit::thread_log;
using testkit::ThreadLog;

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

TEST(Pool, TheThreadsItStartsAndJoins) {
  // Each case: the pieces of work, the threads asked for, how many starts go through
  // before one fails (-1: none fails), and how many workers must be started. Never more
  // than the pieces of work, the caller among them; a failed start ends the starting,
  // and the work is still done, once each; exactly the workers started are joined, in
  // order; each asked for a stack of 256 KiB.
  struct Case {
    int total;
    int threads;
    int failing_start;
    size_t workers;
  } cases[] = {
      {300, 4, -1, 3},
      {5, 1000000, -1, 4},  // more asked than there are pieces
      {5, 5, -1, 4},
      {5, 6, -1, 4},
      {1, 64, -1, 0},
      {0, 8, -1, 0},
      {300, 1, -1, 0},
      {300, 8, 2, 2},  // the third start fails: two workers and the caller do it
                       // all
      {300, 8, 0, 0},  // no thread to be had
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + " pieces, " + std::to_string(c.threads) +
                 " threads, a failure after " + std::to_string(c.failing_start));
    thread_log = ThreadLog();
    if (c.failing_start >= 0) fault = {"pthread_create", EAGAIN, 1, 0, c.failing_start};
    std::vector<std::atomic<int>> runs(c.total);
    auto work = [&](int i) { runs[i].fetch_add(1); };
    run_parallel(c.total, c.threads, work);
    fault = Fault();
    for (int i = 0; i < c.total; ++i) ASSERT_EQ(1, runs[i].load()) << i;
    EXPECT_EQ(c.workers, thread_log.started.size());
    EXPECT_EQ(0, thread_log.unknown_joins);
    ASSERT_EQ(thread_log.started.size(), thread_log.joined.size());
    for (size_t t = 0; t < thread_log.joined.size(); ++t)
      EXPECT_TRUE(pthread_equal(thread_log.started[t], thread_log.joined[t])) << t;
    for (const size_t stack : thread_log.stacks) EXPECT_EQ(size_t{256} << 10, stack);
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
  // All of them again, or as many as the process's cgroups allow time for.
  const int quota = quota_cpus();
  EXPECT_EQ(quota > 0 ? std::min(quota, CPU_COUNT(&before)) : CPU_COUNT(&before), allowed_cpus());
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
