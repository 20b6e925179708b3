// The standard streams, each open before the program opens anything: a file opened
// while one of them is closed would get its number, and what is meant for the stream
// would go into the file (a diagnostic into the table being saved).
#pragma once

namespace posix {

/// Opens the null device on each of standard input, output and error that is closed,
/// as careful programs do: input then ends at once, and output goes nowhere. Where that
/// cannot be done, the program ends with status 1.
void open_standard_streams();

}  // namespace posix
