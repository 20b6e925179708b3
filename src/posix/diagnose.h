// The program's diagnostics: one line on the error stream, named after the program,
// written whole in one write and without allocating.
#pragma once

#include <string_view>

namespace posix {

/// The name that begins every diagnostic: the program's.
extern const char* program_name;

/// Writes one diagnostic line to the error stream, naming what and the cause.
void diagnose(std::string_view what, std::string_view cause);

/// diagnose with the cause "cause: " and the text of the error number error.
void diagnose(std::string_view what, std::string_view cause, int error);

/// "what: " and the text of the error number error, written in out (cut to fit).
std::string_view with_error(char (&out)[256], std::string_view what, int error);

}  // namespace posix
