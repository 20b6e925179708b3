#include "posix/diagnose.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace posix {

const char* program_name = "deriv";

std::string_view with_error(char (&out)[256], std::string_view what, int error) {
  const int n = std::snprintf(out, sizeof out, "%.*s: %s", static_cast<int>(what.size()),
                              what.data(), std::strerror(error));
  return printed(out, n);
}

void diagnose(std::string_view what, std::string_view cause) {
  // One line, in one write, built without allocating: memory may be what ran out.
  char line[512];
  size_t n = 0;
  for (std::string_view part : {std::string_view(program_name), std::string_view(": "), what,
                                std::string_view(": "), cause}) {
    const size_t take = std::min(part.size(), sizeof line - 1 - n);
    std::memcpy(line + n, part.data(), take);
    n += take;
  }
  line[n++] = '\n';
  // Nothing is left to tell a failure of the error stream to.
  [[maybe_unused]] ssize_t written = write(STDERR_FILENO, line, n);
}

void diagnose(std::string_view what, std::string_view cause, int error) {
  char text[256];
  diagnose(what, with_error(text, cause, error));
}

}  // namespace posix
