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

/// The result file's buffer: static, since a stack may be smaller than it (ulimit -s).
char file_buffer[file_buffer_size];

/// Ends the program for the failure e of the file name's replacement.
[[noreturn]] void replace_failed(const char* name, const ReplaceError& e) {
  if (e.error == 0) fatal(name, e.what);
  fatal(name, e.what, e.error);
}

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

void open_output(OutFile& file, const char* name) {
  if (const ReplaceError e = begin_replacement(name, file.replacement); e.what != nullptr)
    replace_failed(name, e);
  file.out = {file.replacement.fd, name, file_buffer, 0, in_place(file.replacement)};
}

void close_output(OutFile& file) {
  const ReplaceError e =
      finish_replacement(file.replacement, file.out.buffer.data(), file.out.used);
  file.out.used = 0;
  if (e.what != nullptr) replace_failed(file.out.name, e);
}

}  // namespace posix
