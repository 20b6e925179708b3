// Arbitrary bytes as console input, read as the program reads it: the question for the
// count until it settles, then the two pauses. Beyond crashes, hangs and leaks it checks
// the reading rules as properties.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_check.h"
#include "textio/reader.h"

namespace {

using textio::Read;
using textio::ReadKind;

/// An input stream over bytes.
std::FILE* open_bytes(std::string& bytes) {
  // fmemopen refuses a zero-sized buffer; an empty input is a stream at its end.
  if (bytes.empty()) return std::fopen("/dev/null", "r");
  return fmemopen(bytes.data(), bytes.size(), "r");
}

/// Checks what every read must give, and that a settled read leaves in on a fresh line.
void check_read(const Read& read, std::FILE* in, const std::string& bytes) {
  check(read.kind == ReadKind::value || read.kind == ReadKind::empty ||
            read.kind == ReadKind::failure,
        "a read gives a value, the empty result or a failure");
  if (read.kind == ReadKind::failure) {
    check(read.cause != nullptr && *read.cause != '\0', "a failure has a cause");
    return;
  }
  long pos = std::ftell(in);
  check(pos > 0 && static_cast<size_t>(pos) <= bytes.size(), "a read consumes input");
  check(static_cast<size_t>(pos) == bytes.size() || bytes[static_cast<size_t>(pos) - 1] == '\n',
        "the rest of the line is gone after a read");
}

/// The first read of the count, on a prefix of blanks and line ends before the input.
Read first_read(std::string bytes) {
  std::FILE* in = open_bytes(bytes);
  Read read = textio::read_integer_from(in);
  std::fclose(in);
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::FILE* in = open_bytes(bytes);
  check(in != nullptr, "the input opens");

  Read first = textio::read_integer_from(in);
  Read read = first;
  int32_t ncamp = 1001;
  for (;;) {
    check_read(read, in, bytes);
    if (read.kind == ReadKind::failure) break;
    if (read.kind == ReadKind::value) ncamp = read.value;
    if (ncamp >= 1 && ncamp <= 1000) {
      for (int pause = 0; pause < 2; ++pause) {
        Read skip = textio::skip_line_from(in);
        check(skip.kind == ReadKind::empty || skip.kind == ReadKind::failure,
              "a pause takes a line or fails");
        if (skip.kind == ReadKind::failure) break;
        check_read(skip, in, bytes);
      }
      break;
    }
    read = textio::read_integer_from(in);
  }
  std::fclose(in);

  Read shifted = first_read(" \t\n\n  \t" + bytes);
  check(shifted.kind == first.kind, "blanks and line ends before a value change nothing");
  check(first.kind != ReadKind::value || shifted.value == first.value,
        "blanks and line ends before a value change nothing");
  return 0;
}
