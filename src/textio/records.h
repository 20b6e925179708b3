// Free-format records: every line the program shows or writes passes through here.
//
// A record is a short list of text, integer and single-precision items written as one
// line. Numbers are right-aligned in fields of a fixed width that holds any value of
// their type, so successive records line up in columns, and a single-precision value is
// written with the fewest digits that read back to the same binary32 value, so the text
// carries the exact number. Any failure to write ends the program with a diagnostic that
// names the stream: no caller handles I/O errors itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <span>
#include <string_view>

namespace textio {

/// What an item of a record holds.
enum class ItemKind { text, integer, real };

/// One item of a free-format record; only the member that its kind names is used.
struct Item {
  ItemKind kind;
  std::string_view text;
  int32_t integer;
  float real;
};

/// A text item, copied unchanged: every character of it, trailing blanks included.
constexpr Item text_item(std::string_view text) { return {ItemKind::text, text, 0, 0.0f}; }

/// A 32-bit signed integer item, written in decimal.
constexpr Item int_item(int32_t value) { return {ItemKind::integer, {}, value, 0.0f}; }

/// A single-precision item, written with the shortest digits that read back exactly.
constexpr Item real_item(float value) { return {ItemKind::real, {}, 0, value}; }

/// Width of an integer field: holds "-2147483648".
inline constexpr int int_width = 11;

/// Width of a single-precision field: holds "-1.23456789e-38" and "-0.00123456789".
inline constexpr int real_width = 15;

/// Values of this magnitude or more, and below fixed_top, are written in fixed point.
inline constexpr float fixed_bottom = 1e-3f;

/// Values of this magnitude or more are written in exponent notation.
inline constexpr float fixed_top = 1e7f;

/// The most characters that the record made of items can take, line end included.
size_t record_bound(std::span<const Item> items);

/// Renders the record made of items at out as one line, line end included, and returns
/// the end of the line; out has room for record_bound(items) characters.
char* render_record(std::span<const Item> items, char* out);

/// A stream the program writes records to, with the name its diagnostics give it.
struct OutStream {
  std::FILE* file;
  const char* name;
  bool console;  ///< Flushed after every record, so a prompt is on screen at once.
};

/// Standard output, named "console output" in diagnostics.
OutStream console_output();

/// Opens the file name for writing its new content, which replaces the old one whole
/// when it is closed. Only one file may be open at a time.
OutStream open_output(const char* name);

/// Writes one record to out; a console record is flushed before this returns.
void write_record(OutStream& out, std::initializer_list<Item> items);

/// Writes one record to out (the form for a list built at run time).
void write_record(OutStream& out, std::span<const Item> items);

/// Flushes console output, so the user sees every line before the program waits.
void flush_console();

/// Closes a file opened by open_output, which puts its new content in place; a failure
/// here still ends the program.
void close_output(OutStream& out);

/// Makes writing to a closed pipe or past the file size limit a reported failure, not a
/// silent death by signal. Commands that the program runs start with the defaults.
void catch_write_signals();

/// The name that begins every diagnostic: the program's.
extern const char* program_name;

/// Ends the program: one diagnostic naming the stream and the cause, exit status 1. A
/// file that was to replace another is removed, so the other stays as it was.
[[noreturn]] void fatal(std::string_view stream, std::string_view cause);

}  // namespace textio
