#include "posix/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "posix/diagnose.h"
#include "posix/signals.h"

namespace posix {

void fatal(std::string_view stream, std::string_view cause) {
  // A folder that keeps every name (append-only) may keep the temporary file too: the
  // one line then says so, and where it is.
  const char* left = remove_noted_file();
  if (left == nullptr) {
    diagnose(stream, cause);
  } else {
    char line[512];
    const int n = std::snprintf(line, sizeof line, "%.*s; the temporary file %s is left beside it",
                                static_cast<int>(cause.size()), cause.data(), left);
    diagnose(stream, printed(line, n));
  }
  std::exit(EXIT_FAILURE);
}

void fatal(std::string_view stream, std::string_view what, int error) {
  char cause[256];
  fatal(stream, with_error(cause, what, error));
}

}  // namespace posix
