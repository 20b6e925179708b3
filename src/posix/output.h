// The streams the program writes records to: the console, each record in one write as
// soon as it is rendered, and one result file at a time, from a large buffer. Every
// write is checked to its last byte; a failure ends the program naming the stream.
// How a result file replaces the old one is the save's (save/out_file.h).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>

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

}  // namespace posix
