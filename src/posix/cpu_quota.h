// The CPU time a cgroup allows the process (a container's --cpus, a systemd unit's
// CPUQuota): as many threads as that many CPUs' worth of time keep busy, and no more
// would make the sweep go faster.
#pragma once

namespace posix {

/// The CPUs' worth of time that the process's cgroups allow it, rounded up: the least
/// quota over period along the cgroup's path, of cgroup v2's cpu.max and of v1's
/// cpu.cfs_quota_us and cpu.cfs_period_us; 0 where none is set or none can be read.
int quota_cpus();

/// quota_cpus, with the kernel's lists of the process's mounts and of its cgroups read
/// from the files mountinfo and cgroups rather than from /proc (the tests' hook).
int quota_cpus(const char* mountinfo, const char* cgroups);

}  // namespace posix
