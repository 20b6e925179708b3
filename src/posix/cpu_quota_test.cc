#include "posix/cpu_quota.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "testkit/scratch.h"

namespace posix {
namespace {

/// text with each "TREE" in it replaced by tree.
std::string placed(std::string text, const std::string& tree) {
  for (size_t at; (at = text.find("TREE")) != std::string::npos;) text.replace(at, 4, tree);
  return text;
}

TEST(CpuQuota, TheLeastQuotaAlongTheCgroupsPath) {
  // Each case: the process's mounts and cgroups as the kernel lists them (TREE stands
  // for a scratch folder), the files of the cgroup folders under it, and the CPUs'
  // worth of time allowed, rounded up (0: no quota).
  const std::string v2_mount = "30 1 0:26 / TREE/v2 rw,nosuid - cgroup2 cgroup2 rw\n";
  const std::string v1_mount = "31 1 0:27 / TREE/v1 rw - cgroup cgroup rw,cpu,cpuacct\n";
  struct Case {
    std::string mounts;
    std::string cgroups;
    std::vector<std::pair<std::string, std::string>> files;
    int want;
  } cases[] = {
      {v2_mount, "0::/a/b\n", {{"v2/a/b/cpu.max", "max 100000\n"}}, 0},
      {v2_mount, "0::/a/b\n", {{"v2/a/b/cpu.max", "150000 100000\n"}}, 2},
      {v2_mount, "0::/a/b\n", {{"v2/a/b/cpu.max", "50000 100000\n"}}, 1},
      {v2_mount, "0::/a/b\n", {{"v2/a/b/cpu.max", "100000 100000\n"}}, 1},
      // A parent's quota bounds its children's.
      {v2_mount,
       "0::/a/b\n",
       {{"v2/a/b/cpu.max", "max 100000\n"}, {"v2/a/cpu.max", "200000 100000\n"}},
       2},
      {v2_mount,
       "0::/a/b\n",
       {{"v2/a/b/cpu.max", "300000 100000\n"}, {"v2/a/cpu.max", "700000 100000\n"}},
       3},
      // The cgroup at the mount's root, as in a container with a cgroup namespace.
      {v2_mount, "0::/\n", {{"v2/cpu.max", "400000 100000\n"}}, 4},
      // The mount shows a cgroup below the root; the process is in one of its children.
      {"30 1 0:26 /lab TREE/v2 rw - cgroup2 cgroup2 rw\n",
       "0::/lab/x\n",
       {{"v2/x/cpu.max", "250000 100000\n"}},
       3},
      // A cgroup the mount does not show.
      {"30 1 0:26 /lab TREE/v2 rw - cgroup2 cgroup2 rw\n",
       "0::/other\n",
       {{"v2/cpu.max", "100000 100000\n"}},
       0},
      // A mount point with a blank in its name, escaped as the kernel does.
      {"30 1 0:26 / TREE/v\\0402 rw - cgroup2 cgroup2 rw\n",
       "0::/a\n",
       {{"v 2/a/cpu.max", "100000 100000\n"}},
       1},
      // Version 1, the cpu controller in a hierarchy of its own or with others.
      {v1_mount,
       "4:cpu,cpuacct:/a\n",
       {{"v1/a/cpu.cfs_quota_us", "250000\n"}, {"v1/a/cpu.cfs_period_us", "100000\n"}},
       3},
      {v1_mount,
       "4:cpu,cpuacct:/a\n",
       {{"v1/a/cpu.cfs_quota_us", "-1\n"}, {"v1/a/cpu.cfs_period_us", "100000\n"}},
       0},
      // Both, as on a machine of both kinds: the cpu controller in version 1.
      {v2_mount + "32 1 0:28 / TREE/other rw - cgroup cgroup rw,memory\n" + v1_mount,
       "5:memory:/m\n2:cpu,cpuacct:/a\n0::/a\n",
       {{"v1/a/cpu.cfs_quota_us", "100000\n"}, {"v1/a/cpu.cfs_period_us", "100000\n"}},
       1},
      {v2_mount + v1_mount,
       "2:cpu:/a\n0::/a\n",
       {{"v2/a/cpu.max", "300000 100000\n"},
        {"v1/a/cpu.cfs_quota_us", "500000\n"},
        {"v1/a/cpu.cfs_period_us", "100000\n"}},
       3},
      // Numbers up to the largest a file may hold, whatever no kernel writes.
      {v2_mount, "0::/a\n", {{"v2/a/cpu.max", "9223372036854775807 1\n"}}, INT_MAX},
      {v2_mount, "0::/a\n", {{"v2/a/cpu.max", "9223372036854775807 9223372036854775807\n"}}, 1},
      {v2_mount, "0::/a\n", {{"v2/a/cpu.max", "9223372036854775807 100000\n"}}, INT_MAX},
      // The cpuset controller is not cpu's, whatever its name begins with.
      {"31 1 0:27 / TREE/v1 rw - cgroup cgroup rw,cpuset\n",
       "4:cpuset:/a\n",
       {{"v1/a/cpu.cfs_quota_us", "100000\n"}, {"v1/a/cpu.cfs_period_us", "100000\n"}},
       0},
      // What does not read as a quota is none.
      {v2_mount, "0::/a\n", {{"v2/a/cpu.max", "x 100000\n"}}, 0},
      {v2_mount, "0::/a\n", {{"v2/a/cpu.max", "100000 0\n"}}, 0},
      {v2_mount, "", {{"v2/cpu.max", "100000 100000\n"}}, 0},
      {"", "0::/\n", {{"v2/cpu.max", "100000 100000\n"}}, 0},
      // A line longer than any other, before the one that counts, is passed over.
      {"1 1 0:1 / /" + std::string(10000, 'x') + " rw - ext4 /dev/x rw\n" + v2_mount,
       "0::/a\n",
       {{"v2/a/cpu.max", "200000 100000\n"}},
       2},
  };
  for (const Case& c : cases) {
    testkit::ScratchFolder scratch;
    ASSERT_NO_FATAL_FAILURE(scratch.create("deriv_quota_test"));
    const std::string& tree = scratch.path();
    SCOPED_TRACE(c.mounts + c.cgroups);
    for (const auto& [path, text] : c.files) {
      std::string full = tree;
      full.append("/").append(path);
      ASSERT_EQ(0, std::system(("mkdir -p '" + full.substr(0, full.rfind('/')) + "'").c_str()));
      std::ofstream(full) << text;
    }
    std::ofstream(tree + "/mountinfo") << placed(c.mounts, tree);
    std::ofstream(tree + "/cgroup") << c.cgroups;
    EXPECT_EQ(c.want, quota_cpus((tree + "/mountinfo").c_str(), (tree + "/cgroup").c_str()));
  }
}

}  // namespace
}  // namespace posix
