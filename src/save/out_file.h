// A result file written as a stream of records (posix/output.h) whose new content
// replaces the old whole when it is closed (replace.h); a failure of either ends the
// program naming the file.
#pragma once

#include <cstddef>

#include "posix/output.h"
#include "save/replacement.h"

namespace save {

/// The size of a result file's buffer: a whole convergenza_data (449,440 bytes), which
/// a file written in place must be before its first byte is written.
inline constexpr size_t file_buffer_size = size_t{1} << 19;

/// A result file being written: its stream and how it replaces the old. Its buffer is
/// the one in static storage, too large for a small stack, so one is open at a time. A
/// file written in place is held whole, and written when closed.
struct OutFile {
  posix::OutStream out;
  Replacement replacement;
};

/// Opens the file name for its new content, which replaces the old whole when closed;
/// no other may be open.
void open_output(OutFile& file, const char* name);

/// Writes what is held, and puts the new content in place; only then is it saved.
void close_output(OutFile& file);

}  // namespace save
