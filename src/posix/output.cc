#include "posix/output.h"

#include <unistd.h>

#include "posix/fatal.h"

namespace posix {

using textio::Item;
using textio::record_bound;
using textio::render_record;
namespace {

/// The longest console record: the longest line the programs show.
constexpr size_t console_line = 512;

/// Writes the size bytes at data to out, or ends the program naming the stream.
void write_or_end(const OutStream& out, const char* data, size_t size) {
  if (const int error = write_all(out.fd, data, size); error != 0)
    fatal(out.name, "cannot write", error);
}

/// Writes what out holds.
void flush(OutStream& out) {
  write_or_end(out, out.buffer.data(), out.used);
  out.used = 0;
}

}  // namespace

OutStream console_output() { return {STDOUT_FILENO, "console output", {}, 0}; }

void write_record(OutStream& out, std::initializer_list<Item> items) {
  write_record(out, std::span<const Item>(items.begin(), items.size()));
}

void write_record(OutStream& out, std::span<const Item> items) {
  const size_t bound = record_bound(items);
  if (out.buffer.empty()) {
    char line[console_line];
    if (bound > sizeof line) fatal(out.name, "cannot write: the record is too long");
    const char* end = render_record(items, line);
    write_or_end(out, line, static_cast<size_t>(end - line));
    return;
  }
  if (out.used + bound > out.buffer.size()) {
    // No program writes a table longer than the buffer: a file written in place is
    // written whole or not at all.
    if (out.whole) fatal(out.name, "cannot write: the table is too long to be held whole");
    flush(out);
  }
  if (bound > out.buffer.size()) fatal(out.name, "cannot write: the record is too long");
  out.used =
      static_cast<size_t>(render_record(items, out.buffer.data() + out.used) - out.buffer.data());
}

}  // namespace posix
