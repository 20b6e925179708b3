// The streams the program writes records to: the console, each record in one write as
// soon as it is rendered, and one result file at a time, from a large buffer. Every
// write is checked to its last byte; a failure ends the program naming the stream.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>

#include "posix/replace.h"
#include "posix/write_all.h"
#include "textio/records.h"

namespace posix {

/// A stream the program writes records to, with the name its diagnostics give it.
struct OutStream {
  int fd;                  ///< Where the records go.
  const char* name;        ///< The stream's name in diagnostics.
  std::span<char> buffer;  ///< Records held until written; empty: each written at once.
  size_t used = 0;         ///< How much of buffer holds records not yet written.
  bool whole = false;      ///< Whether every record is held until the stream is closed.
};

/// Standard output, named "console output" in diagnostics.
OutStream console_output();

/// Writes one record to out.
void write_record(OutStream& out, std::initializer_list<textio::Item> items);

/// Writes one record to out (the form for a list built at run time).
void write_record(OutStream& out, std::span<const textio::Item> items);

/// The size of a result file's buffer: a whole convergenza_data (449,440 bytes), which
/// a file written in place must be before its first byte is written.
inline constexpr size_t file_buffer_size = size_t{1} << 19;

/// A result file being written: its stream and how it replaces the old. Its buffer is
/// the one in static storage, too large for a small stack, so one is open at a time. A
/// file written in place is held whole, and written when closed.
struct OutFile {
  OutStream out;
  Replacement replacement;
};

/// Opens the file name for its new content, which replaces the old whole when closed;
/// no other may be open.
void open_output(OutFile& file, const char* name);

/// Writes what is held, and puts the new content in place; only then is it saved.
void close_output(OutFile& file);

}  // namespace posix
