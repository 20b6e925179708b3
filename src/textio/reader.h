// Reading the console: one integer, or one whole line, by the free-format rules.
//
// The rules work on whole lines. Blanks (tabs count as blanks) and empty lines before a
// value are skipped; the value runs to the next blank, comma, slash or line end and may
// carry a repeat prefix ("2*500" is 500); a lone comma, a slash or a bare prefix ("3*")
// is the empty value, which leaves the caller's variable as it was. Whatever follows a
// value on its line is thrown away, so every read starts on a fresh line. Lines have no
// length limit. The rules themselves never end the program; only read_integer and
// skip_line, which read the console, turn a failure into the fatal diagnostic.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

namespace textio {

/// What a read gave; blank occurs only for a single line that holds nothing.
enum class ReadKind { value, empty, blank, failure };

/// The outcome of a read: a value, the empty result, or a failure and its cause.
struct Read {
  ReadKind kind;
  int32_t value;      ///< Set when kind is value.
  const char* cause;  ///< Set when kind is failure.
};

/// Applies the reading rules to one line, given without its line end.
Read scan_line(std::string_view line);

/// Reads whole lines of in until one settles the read; never blank.
Read read_integer_from(std::FILE* in);

/// Reads and discards one line of in; the empty result, or a failure at end of input.
Read skip_line_from(std::FILE* in);

/// Reads one integer from console input; nothing means leave the variable as it was.
std::optional<int32_t> read_integer();

/// Waits until one line has been entered on console input and discards it.
void skip_line();

}  // namespace textio
