// The end of a run that failed: the temporary file of a result file removed, one
// diagnostic, and the exit status 1.
#pragma once

#include <string_view>

namespace posix {

/// Ends the program: removes a noted file, writes one diagnostic naming the stream and
/// the cause (and a noted file that could not be removed), and exits with status 1.
[[noreturn]] void fatal(std::string_view stream, std::string_view cause);

/// fatal with the cause what: the text of the error number error.
[[noreturn]] void fatal(std::string_view stream, std::string_view what, int error);

}  // namespace posix
