// Preloaded into deriv, makes every attempt to start a process fail as it does where no
// process can be created.
#include <spawn.h>

#include <cerrno>

extern "C" int posix_spawn(pid_t* /*pid*/, const char* /*path*/,
                           const posix_spawn_file_actions_t* /*actions*/,
                           const posix_spawnattr_t* /*attributes*/, char* const /*argv*/[],
                           char* const /*envp*/[]) {
  return EAGAIN;
}
