// The program's diagnostics: one line on the error stream, named after the program,
// written whole in one write and without allocating.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace posix {

/// The name that begins every diagnostic: the program's.
extern const char* program_name;

/// Writes one diagnostic line to the error stream, naming what and the cause.
void diagnose(std::string_view what, std::string_view cause);

/// diagnose with the cause "cause: " and the text of the error number error.
void diagnose(std::string_view what, std::string_view cause, int error);

/// What snprintf wrote into out, given what it returned, n: the whole text where it
/// fitted, cut where it did not, nothing where it failed.
template <size_t size>
std::string_view printed(const char (&out)[size], int n) {
  return {out, std::min(static_cast<size_t>(std::max(n, 0)), size - 1)};
}

/// "what: " and the text of the error number error, written in out (cut to fit).
std::string_view with_error(char (&out)[256], std::string_view what, int error);

}  // namespace posix
