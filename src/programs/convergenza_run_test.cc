#include "programs/convergenza_run.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "posix/pool.h"
#include "study/sweep.h"
#include "testkit/digest.h"
#include "testkit/environment.h"
#include "testkit/faults.h"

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

TEST(SweepPieces, TheSameResultsOnAnyThreadsAndAnyCut) {
  // Each count's results as sweep_count gives them whole, on one thread.
  const std::array<int32_t, study::ncounts> counts = study::convergence_counts();
  std::vector<decltype(testkit::all_bits(study::count_errors{}))> want;
  want.reserve(counts.size());
  for (int32_t n : counts) want.push_back(testkit::all_bits(study::sweep_count(n)));
  // The program's cut on one thread, two and every CPU the process may use; one that
  // cuts every count past deriv's, on all and on one; one that cuts only the largest.
  const int all = posix::allowed_cpus();
  const std::pair<int32_t, int> cases[] = {{study::piece_samples, 1},
                                           {study::piece_samples, 2},
                                           {study::piece_samples, all},
                                           {1000, all},
                                           {999999, 2},
                                           {1000, 1}};
  for (auto [split, threads] : cases) {
    // Under the emulator the tests run on (qemu-user), whose sweep on a second thread
    // hangs as a forked process does, the cuts on one thread alone.
    if (threads > 1 && testkit::no_fork()) continue;
    const study::sweep_plan plan = study::plan_sweep(split);
    std::vector<study::count_errors> parts(plan.first.back());
    std::array<study::count_errors, study::ncounts> results;
    sweep_pieces(plan, threads, parts.data(), results);
    for (int i = 0; i < study::ncounts; ++i) {
      ASSERT_EQ(want[i], testkit::all_bits(results[i]))
          << counts[i] << " intervals cut every " << split << " on " << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace programs
