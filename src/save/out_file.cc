#include "save/out_file.h"

#include "posix/fatal.h"
#include "save/replace.h"

namespace save {
namespace {

/// The result file's buffer: static, since a stack may be smaller than it (ulimit -s).
char file_buffer[file_buffer_size];

/// Ends the program for the failure e of the file name's replacement.
[[noreturn]] void replace_failed(const char* name, const ReplaceError& e) {
  if (e.error == 0) posix::fatal(name, e.what);
  posix::fatal(name, e.what, e.error);
}

}  // namespace

void open_output(OutFile& file, const char* name) {
  if (const ReplaceError e = begin_replacement(name, file.replacement); e.what != nullptr)
    replace_failed(name, e);
  file.out = {file.replacement.fd.get(), name, file_buffer, 0, in_place(file.replacement)};
}

void close_output(OutFile& file) {
  const ReplaceError e =
      finish_replacement(file.replacement, file.out.buffer.data(), file.out.used);
  file.out.used = 0;
  if (e.what != nullptr) replace_failed(file.out.name, e);
}

}  // namespace save
