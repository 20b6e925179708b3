#include "textio/records.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace textio {
namespace {

/// Appends text right-aligned in a field of width columns.
void append_field(std::string& out, std::string_view text, int width) {
  if (static_cast<int>(text.size()) < width)
    out.append(static_cast<size_t>(width) - text.size(), ' ');
  out.append(text);
}

/// Appends an integer in its fixed-width field.
void append_integer(std::string& out, int32_t value) {
  char digits[int_width];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  append_field(out, {digits, static_cast<size_t>(end - digits)}, int_width);
}

/// Appends a single-precision value in its fixed-width field.
///
/// std::to_chars without a precision gives the shortest digits that read back to the
/// same float, so the text is exact without printing noise digits. In the middle range
/// of magnitudes (and for zero) fixed point is the easier read; outside it the fixed form
/// would grow long with zeros, so the exponent form takes over. Both fit real_width.
void append_real(std::string& out, float value) {
  float magnitude = std::fabs(value);
  bool fixed = value == 0.0f || (magnitude >= fixed_bottom && magnitude < fixed_top);
  char digits[real_width];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value,
                                 fixed ? std::chars_format::fixed : std::chars_format::scientific);
  append_field(out, {digits, static_cast<size_t>(end - digits)}, real_width);
}

/// Writes the whole of line to out, or ends the program naming the stream.
void put(OutStream& out, std::string_view line) {
  if (std::fwrite(line.data(), 1, line.size(), out.file) != line.size() ||
      (out.console && std::fflush(out.file) != 0))
    fatal(out.name, std::string("cannot write: ") + std::strerror(errno));
}

}  // namespace

void render_record(std::span<const Item> items, std::string& out) {
  out.push_back(' ');
  bool after_number = false;
  bool first = true;
  for (const Item& item : items) {
    // A number is a field of its own: one blank keeps it apart from whatever stands
    // before it, even when its value fills the whole field. A text after a number gets
    // one blank too; two texts in a row are joined as they are.
    if (item.kind == ItemKind::text) {
      if (after_number) out.push_back(' ');
      out.append(item.text);
    } else {
      if (!first) out.push_back(' ');
      if (item.kind == ItemKind::integer)
        append_integer(out, item.integer);
      else
        append_real(out, item.real);
    }
    after_number = item.kind != ItemKind::text;
    first = false;
  }
  out.push_back('\n');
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
  // One line buffer for the whole run: after the first records it has all the room it
  // needs, so writing allocates nothing per record.
  static std::string line;
  line.clear();
  render_record(items, line);
  put(out, line);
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
