#include "posix/set_id.h"

#include <sys/auxv.h>

#include "posix/fatal.h"

namespace posix {

void refuse_set_id() {
  // The kernel's word, not a comparison of the ids: it also counts file capabilities,
  // and ids that the program could have changed before asking.
  if (getauxval(AT_SECURE) == 0) return;
  fatal("set-id",
        "the program refuses to run with privileges its user does not have: install it with "
        "mode 0755");
}

}  // namespace posix
