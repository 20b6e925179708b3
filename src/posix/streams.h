// The standard streams, each open before the program opens anything: a file opened
// while one of them is closed would get its number, and what is meant for the stream
// would go into the file (a diagnostic into the table being saved).
#pragma once

namespace posix {

/// Opens the null device on each of standard input, output and error that is closed,
/// input for writing and output for reading, so that its first use fails and the run
/// ends with status 1. Where that cannot be done, the program ends with status 1 too.
void open_standard_streams();

}  // namespace posix
