#include "programs/convergenza_run.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <string>
#include <vector>

#include "posix/pool.h"
#include "testkit/environment.h"

namespace programs {
namespace {

TEST(SweepThreads, TheCpusAllowedOrTheCountAsked) {
  // Each case: how many of the CPUs the process may use it is left (as taskset leaves
  // it), what CONVERGENZA_THREADS asks (null: unset), and the threads wanted: as many
  // as the CPUs allowed, or the count asked where it is a whole positive number.
  cpu_set_t before;
  ASSERT_EQ(0, sched_getaffinity(0, sizeof before, &before));
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &before)) cpus.push_back(cpu);
  }
  struct Case {
    int given;
    const char* asked;
    int want;  ///< 0: the CPUs given.
  } cases[] = {
      {1, nullptr, 0}, {2, nullptr, 0}, {3, nullptr, 0}, {3, "5", 5},
      {1, "64", 64},   {3, "1", 1},     {3, "0", 0},     {3, "-2", 0},
      {3, "2x", 0},    {3, "", 0},      {3, " 4", 0},    {3, "99999999999", 0},
  };
  const testkit::SavedVariable hook("CONVERGENZA_THREADS");
  for (const Case& c : cases) {
    if (c.given > static_cast<int>(cpus.size())) continue;
    SCOPED_TRACE(std::to_string(c.given) + " CPUs, asked " + (c.asked ? c.asked : "nothing"));
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int i = 0; i < c.given; ++i) CPU_SET(cpus[i], &some);
    ASSERT_EQ(0, sched_setaffinity(0, sizeof some, &some));
    ASSERT_TRUE(hook.set(c.asked));
    const int threads = sweep_threads();
    const int allowed = posix::allowed_cpus();
    ASSERT_EQ(0, sched_setaffinity(0, sizeof before, &before));
    EXPECT_EQ(c.want != 0 ? c.want : allowed, threads);
    EXPECT_LE(allowed, c.given);
  }
}

}  // namespace
}  // namespace programs
