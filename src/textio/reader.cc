#include "textio/reader.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include "textio/records.h"

namespace textio {
namespace {

/// Whether c ends a value.
bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/'; }

/// A failure with its cause.
Read failure(const char* cause) { return {ReadKind::failure, 0, cause}; }

/// The empty result.
constexpr Read empty_value = {ReadKind::empty, 0, nullptr};

/// The failure that end of input or a read error of in stands for.
Read end_of(std::FILE* in) {
  return failure(std::ferror(in) != 0 ? std::strerror(errno) : "end of input");
}

/// Reads one line of in into line, without its line end; false when no byte was left.
/// A last line that ends at end of input without a line end is still a line.
bool read_line(std::FILE* in, std::string& line) {
  line.clear();
  for (int c; (c = std::getc(in)) != EOF;) {
    if (c == '\n') return true;
    line.push_back(static_cast<char>(c));
  }
  return !line.empty() && std::ferror(in) == 0;
}

/// Parses an optional sign and decimal digits, the whole of text, as a 32-bit integer.
/// std::from_chars does the conversion and the range check; it takes no plus sign.
Read parse_integer(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return failure("not an integer");
  if (text.starts_with('+')) text.remove_prefix(1);
  int32_t value = 0;
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc())
    return failure("integer out of the 32-bit range");
  return {ReadKind::value, value, nullptr};
}

}  // namespace

Read scan_line(std::string_view line) {
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {ReadKind::blank, 0, nullptr};
  if (line[start] == ',' || line[start] == '/') return empty_value;

  size_t stop = start;
  while (stop < line.size() && !is_separator(line[stop])) ++stop;
  std::string_view value = line.substr(start, stop - start);

  // A repeat prefix "r*" says how many values follow; one read takes only the first,
  // so r itself matters only in that it must be a positive count.
  if (size_t star = value.find('*'); star != std::string_view::npos) {
    std::string_view count = value.substr(0, star);
    Read repeat = parse_integer(count);
    if (repeat.kind != ReadKind::value || repeat.value < 1 || count.starts_with('+'))
      return failure("bad repeat count");
    value.remove_prefix(star + 1);
    if (value.empty()) return empty_value;
  }
  return parse_integer(value);
}

Read read_integer_from(std::FILE* in) {
  std::string line;
  while (read_line(in, line)) {
    Read read = scan_line(line);
    if (read.kind != ReadKind::blank) return read;
  }
  return end_of(in);
}

Read skip_line_from(std::FILE* in) {
  int c = std::getc(in);
  if (c == EOF) return end_of(in);
  while (c != '\n' && c != EOF) c = std::getc(in);
  if (std::ferror(in) != 0) return end_of(in);
  return empty_value;
}

std::optional<int32_t> read_integer() {
  flush_console();
  Read read = read_integer_from(stdin);
  if (read.kind == ReadKind::failure) fatal("console input", read.cause);
  if (read.kind == ReadKind::empty) return std::nullopt;
  return read.value;
}

void skip_line() {
  flush_console();
  Read read = skip_line_from(stdin);
  if (read.kind == ReadKind::failure) fatal("console input", read.cause);
}

}  // namespace textio
