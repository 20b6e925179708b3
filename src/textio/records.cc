#include "textio/records.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace textio {
namespace {

/// Writes the digits that to_chars gives into a field of width columns at out,
/// right-aligned, and returns the end of the field.
///
/// The digits go into a scratch buffer behind a run of blanks, and the field is copied
/// from its last width characters: two copies of a fixed size and no branch on the
/// length, which matters when a run writes six thousand numbers.
template <size_t width, typename Convert>
char* put_field(char* out, Convert convert) {
  static_assert(width <= 16);
  char scratch[16 + 32];
  std::memset(scratch, ' ', 16);
  char* end = convert(scratch + 16, scratch + sizeof scratch);
  std::memcpy(out, end - width, width);
  return out + width;
}

/// Writes an integer in its fixed-width field.
char* put_integer(char* out, int32_t value) {
  return put_field<int_width>(
      out, [value](char* first, char* last) { return std::to_chars(first, last, value).ptr; });
}

/// Writes a single-precision value in its fixed-width field.
///
/// std::to_chars without a precision gives the shortest digits that read back to the
/// same float, so the text is exact without printing noise digits. In the middle range
/// of magnitudes (and for zero) fixed point is the easier read; outside it the fixed form
/// would grow long with zeros, so the exponent form takes over. Both fit real_width.
char* put_real(char* out, float value) {
  float magnitude = std::fabs(value);
  bool fixed = value == 0.0f || (magnitude >= fixed_bottom && magnitude < fixed_top);
  std::chars_format format = fixed ? std::chars_format::fixed : std::chars_format::scientific;
  return put_field<real_width>(out, [value, format](char* first, char* last) {
    return std::to_chars(first, last, value, format).ptr;
  });
}

/// Writes the whole of line to out, or ends the program naming the stream.
void put(OutStream& out, std::string_view line) {
  if (std::fwrite(line.data(), 1, line.size(), out.file) != line.size() ||
      (out.console && std::fflush(out.file) != 0))
    fatal(out.name, std::string("cannot write: ") + std::strerror(errno));
}

}  // namespace

size_t record_bound(std::span<const Item> items) {
  size_t bound = 2;  // the leading blank and the line end
  for (const Item& item : items) {
    if (item.kind == ItemKind::text) bound += 1 + item.text.size();
    if (item.kind == ItemKind::integer) bound += 1 + int_width;
    if (item.kind == ItemKind::real) bound += 1 + real_width;
  }
  return bound;
}

char* render_record(std::span<const Item> items, char* out) {
  *out++ = ' ';
  bool after_number = false;
  bool first = true;
  for (const Item& item : items) {
    // A number is a field of its own: one blank keeps it apart from whatever stands
    // before it, even when its value fills the whole field. A text after a number gets
    // one blank too; two texts in a row are joined as they are.
    if (item.kind == ItemKind::text) {
      if (after_number) *out++ = ' ';
      out = std::copy(item.text.begin(), item.text.end(), out);
    } else {
      if (!first) *out++ = ' ';
      out = item.kind == ItemKind::integer ? put_integer(out, item.integer)
                                           : put_real(out, item.real);
    }
    after_number = item.kind != ItemKind::text;
    first = false;
  }
  *out++ = '\n';
  return out;
}

OutStream console_output() { return {stdout, "console output", true}; }

OutStream open_output(const char* name) {
  // A buffer large enough for the whole result file of a full run keeps its writing to
  // a couple of system calls; one file is open at a time, so one buffer serves.
  static char buffer[1 << 17];
  std::FILE* file = std::fopen(name, "w");
  if (file == nullptr) fatal(name, std::string("cannot open for writing: ") + std::strerror(errno));
  if (std::setvbuf(file, buffer, _IOFBF, sizeof buffer) != 0)
    fatal(name, "cannot set up the output buffer");
  return {file, name, false};
}

void write_record(OutStream& out, std::initializer_list<Item> items) {
  write_record(out, std::span<const Item>(items.begin(), items.size()));
}

void write_record(OutStream& out, std::span<const Item> items) {
  // One line buffer for the whole run: it grows to the longest record and no further,
  // so writing allocates nothing per record.
  static std::string line;
  size_t bound = record_bound(items);
  if (line.size() < bound) line.resize(bound);
  char* end = render_record(items, line.data());
  put(out, {line.data(), static_cast<size_t>(end - line.data())});
}

void flush_console() {
  if (std::fflush(stdout) != 0)
    fatal("console output", std::string("cannot write: ") + std::strerror(errno));
}

void close_output(OutStream& out) {
  // fclose writes what is still buffered, so a full disk may first show here.
  int status = std::fclose(out.file);
  out.file = nullptr;
  if (status != 0) fatal(out.name, std::string("cannot write: ") + std::strerror(errno));
}

void fatal(std::string_view stream, std::string_view cause) {
  std::fprintf(stderr, "deriv: %.*s: %.*s\n", static_cast<int>(stream.size()), stream.data(),
               static_cast<int>(cause.size()), cause.data());
  std::exit(EXIT_FAILURE);
}

}  // namespace textio
