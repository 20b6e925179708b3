// Work spread over threads: the console's sweep runs its counts on every CPU the
// process may use. Each piece of work has its own index and its own place for its
// result, so what is computed does not depend on how many threads there are or on who
// computed what; the numerics know nothing of threads (the web page runs them on one).
#pragma once

namespace posix {

/// The CPUs this process may use: those its affinity mask lets it run on, which a
/// cpuset or taskset narrows, or fewer where its cgroups allow less CPU time
/// (quota_cpus); at least 1.
int allowed_cpus();

/// Calls run(context, i) once for each i in 0 ... total - 1, on up to threads threads
/// at once, the calling thread among them and never more threads than pieces of work.
/// A thread that cannot be had (no memory, no room for its stack, a limit on processes)
/// only leaves more work to the others.
void run_parallel(int total, int threads, void (*run)(void* context, int i), void* context);

/// run_parallel with a callable taking the index.
template <typename Work>
void run_parallel(int total, int threads, Work& work) {
  run_parallel(
      total, threads, [](void* w, int i) { (*static_cast<Work*>(w))(i); }, &work);
}

}  // namespace posix
