#include "plots/plot_sockets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "posix/diagnose.h"
#include "save/trust.h"

namespace plots {

void keep_plot_sockets_private() {
  const char* own = std::getenv("TMPDIR");
  if (own != nullptr && *own != '\0') return;
  const char* session = std::getenv("XDG_RUNTIME_DIR");
  if (session == nullptr || session[0] != '/') return;
  // The folder itself, not what a link there names, judged by the one rule on names
  // others could plant: none but the user may add one to it. It must be the user's own
  // too, not only root's, which the rule trusts, for gnuplot to make its socket there.
  struct stat folder {};
  if (lstat(session, &folder) != 0 || !S_ISDIR(folder.st_mode)) return;
  const uid_t user = geteuid();
  if (folder.st_uid != user || save::others_may_add(folder, user)) return;
  if (setenv("TMPDIR", session, 1) != 0) posix::diagnose("TMPDIR", std::strerror(errno));
}

}  // namespace plots
