#include "textio/scanner.h"

#include <algorithm>
#include <cstring>

namespace textio {
namespace {

/// Whether c ends a value.
bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/' || c == '\n'; }

/// Appends text to m, as far as it has room.
void append(Message& m, std::string_view text) {
  const size_t n = std::min(text.size(), sizeof m.text - m.size);
  std::memcpy(m.text + m.size, text.data(), n);
  m.size += n;
}

/// Appends the bytes of text to m as a reader can see them in a one-line message:
/// printable ASCII as it is, the rest (a CR, a NUL, a byte of UTF-8) as an escape.
void append_escaped(Message& m, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      const char escaped[] = {'\\', c};
      append(m, {escaped, 2});
    } else if (c == '\r') {
      append(m, "\\r");
    } else if (byte >= 0x20 && byte < 0x7f) {
      append(m, {&c, 1});
    } else {
      const char escaped[] = {'\\', 'x', hex[byte >> 4], hex[byte & 15]};
      append(m, {escaped, 4});
    }
  }
}

}  // namespace

Read read_failure(const char* cause) {
  Read read;
  read.kind = ReadKind::failure;
  read.cause = cause;
  return read;
}

void Scanner::begin(Phase first) {
  after_star_ = false;
  sign_ = 0;
  digits_ = false;
  magnitude_ = 0;
  carriage_return_ = false;
  skipped_any_ = false;
  result_ = Read();
  next_ = first;
  phase_ = discarding_ ? Phase::discard : next_;
}

void Scanner::begin_integer() { begin(Phase::before); }

void Scanner::begin_skip() { begin(Phase::skip); }

size_t Scanner::feed(std::string_view chunk) {
  size_t i = 0;
  while (i < chunk.size() && phase_ != Phase::settled) {
    const char c = chunk[i++];
    if (phase_ == Phase::discard) {
      if (c == '\n') {
        discarding_ = false;
        phase_ = next_;
      }
    } else if (phase_ == Phase::skip) {
      if (c == '\n') settle(Read(), true);
      skipped_any_ = true;
    } else if (carriage_return_) {
      // A CR is part of the line end only right before the LF; anywhere else it is a
      // character that no value holds.
      carriage_return_ = false;
      if (c == '\n') {
        take('\n');
      } else {
        take('\r');
        --i;  // the byte after the CR is taken on its own
      }
    } else if (c == '\r') {
      carriage_return_ = true;
    } else {
      take(c);
    }
  }
  return i;
}

void Scanner::take(char c) {
  if (phase_ != Phase::bad) return take_value(c);
  // The rest of a bad value, up to its end or as much as the quote holds and one more
  // byte, which tells that it was cut.
  if (is_separator(c)) return settle(result_, c == '\n');
  quote(c);
  if (result_.cut) settle(result_, false);
}

void Scanner::take_value(char c) {
  if (phase_ == Phase::before) {
    if (c == ' ' || c == '\t' || c == '\n') return;
    if (c == ',' || c == '/') return settle(Read(), false);
    phase_ = Phase::value;
  }
  if (is_separator(c)) return end_value(c == '\n');
  quote(c);
  if (c >= '0' && c <= '9') {
    digits_ = true;
    magnitude_ = magnitude_ * 10 + (c - '0');
    // Beyond this no value and no repeat count is valid, whatever digits follow, so
    // the read ends here instead of waiting for the end of the digits.
    const int64_t limit = sign_ == '-' ? int64_t{1} << 31 : INT32_MAX;
    if (magnitude_ > limit) fail(out_of_range);
    return;
  }
  if ((c == '+' || c == '-') && sign_ == 0 && !digits_) {
    sign_ = c;
    return;
  }
  // A repeat prefix "r*" says how many values follow; one read takes only the first,
  // so r itself matters only in that it must be a positive count.
  if (c == '*' && !after_star_) {
    if (sign_ != 0 || !digits_ || magnitude_ < 1) return fail(bad_repeat_count);
    after_star_ = true;
    digits_ = false;
    magnitude_ = 0;
    return;
  }
  fail(not_an_integer);
}

void Scanner::end_value(bool at_line_end) {
  if (after_star_ && sign_ == 0 && !digits_) return settle(Read(), at_line_end);
  if (!digits_) {
    fail(not_an_integer);
    return settle(result_, at_line_end);
  }
  Read read;
  read.kind = ReadKind::value;
  read.value = static_cast<int32_t>(sign_ == '-' ? -magnitude_ : magnitude_);
  settle(read, at_line_end);
}

void Scanner::settle(const Read& result, bool at_line_end) {
  result_ = result;
  discarding_ = !at_line_end;
  phase_ = Phase::settled;
}

void Scanner::fail(const char* cause) {
  result_.kind = ReadKind::failure;
  result_.cause = cause;
  phase_ = Phase::bad;
  if (result_.cut) settle(result_, false);
}

void Scanner::quote(char c) {
  if (result_.quoted < quote_length)
    result_.quote[result_.quoted++] = c;
  else
    result_.cut = true;
}

void Scanner::end_of_input() {
  if (phase_ == Phase::settled) return;
  if (carriage_return_) {
    carriage_return_ = false;
    take('\r');
    if (phase_ == Phase::settled) return;
  }
  // A last line that ends at the end of input without a line end is still a line.
  if (phase_ == Phase::value) return end_value(true);
  if (phase_ == Phase::bad) return settle(result_, true);
  if (phase_ == Phase::skip && skipped_any_) return settle(Read(), true);
  settle(read_failure("end of input"), true);
}

Message describe(const Read& read) {
  Message m;
  append(m, read.cause);
  if (read.quoted > 0) {
    append(m, ": \"");
    append_escaped(m, {read.quote, read.quoted});
    append(m, read.cut ? "...\"" : "\"");
  }
  return m;
}

}  // namespace textio
