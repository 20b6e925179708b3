#include "textio/reader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "textio/records.h"

namespace textio {
namespace {

/// Whether c ends a value.
bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/' || c == '\n'; }

/// The failure of a read with its cause.
Read failure(const char* cause) {
  Read read;
  read.kind = ReadKind::failure;
  read.cause = cause;
  return read;
}

/// The bytes of text as a reader can see them in a one-line message: printable ASCII as
/// it is, the rest (a CR, a NUL, a byte of UTF-8) as an escape.
std::string escape(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 15];
    }
  }
  return out;
}

/// Waits until fd has data or its end to read; false when even that fails.
bool wait_readable(int fd) {
  pollfd p = {fd, POLLIN, 0};
  int ready = 0;
  while ((ready = poll(&p, 1, -1)) == -1 && errno == EINTR) {
  }
  return ready == 1;
}

/// Runs the read begun on in.scanner until it settles, reading fd as it needs bytes.
Read run(Input& in) {
  while (!in.scanner.settled()) {
    if (in.start == in.end) {
      ssize_t n = in.read(in.fd, in.buffer, sizeof in.buffer);
      if (n > 0) {
        in.start = 0;
        in.end = static_cast<size_t>(n);
      } else if (n == 0) {
        in.scanner.end_of_input();
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // Standard input left non-blocking by an earlier program: wait as a blocking
        // read would.
        if (!wait_readable(in.fd)) return failure(std::strerror(errno));
      } else if (errno != EINTR) {
        return failure(std::strerror(errno));
      }
      continue;
    }
    in.start += in.scanner.feed({in.buffer + in.start, in.end - in.start});
  }
  return in.scanner.result();
}

/// Console input, read by the program's reads one after the other.
Input& console_input() {
  static Input in = input_from(STDIN_FILENO);
  return in;
}

}  // namespace

void Scanner::begin_integer() {
  after_star_ = false;
  sign_ = 0;
  digits_ = false;
  magnitude_ = 0;
  quoted_ = 0;
  cut_ = false;
  carriage_return_ = false;
  result_ = Read();
  next_ = Phase::before;
  phase_ = discarding_ ? Phase::discard : next_;
}

void Scanner::begin_skip() {
  begin_integer();
  skipped_any_ = false;
  next_ = Phase::skip;
  phase_ = discarding_ ? Phase::discard : next_;
}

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
      if (c == '\n')
        take('\n', {});
      else
        fail_on_carriage_return(chunk.substr(i - 1));
    } else if (c == '\r') {
      carriage_return_ = true;
    } else {
      take(c, chunk.substr(i));
    }
  }
  return i;
}

void Scanner::take(char c, std::string_view rest) {
  if (phase_ == Phase::before) {
    if (c == ' ' || c == '\t' || c == '\n') return;
    if (c == ',' || c == '/') return settle(Read(), false);
    phase_ = Phase::value;
  }
  if (is_separator(c)) return end_value(c == '\n');
  quote(c);
  if (c >= '0' && c <= '9') {
    digits_ = true;
    magnitude_ = std::min(magnitude_ * 10 + (c - '0'), int64_t{1} << 32);
    return;
  }
  if ((c == '+' || c == '-') && sign_ == 0 && !digits_) {
    sign_ = c;
    return;
  }
  // A repeat prefix "r*" says how many values follow; one read takes only the first,
  // so r itself matters only in that it must be a positive count.
  if (c == '*' && !after_star_) {
    if (sign_ != 0 || !digits_ || magnitude_ < 1 || magnitude_ > INT32_MAX)
      return fail("bad repeat count", rest);
    after_star_ = true;
    digits_ = false;
    magnitude_ = 0;
    return;
  }
  fail("not an integer", rest);
}

void Scanner::end_value(bool at_line_end) {
  if (after_star_ && sign_ == 0 && !digits_) return settle(Read(), at_line_end);
  if (!digits_) return fail("not an integer", {});
  const int64_t limit = sign_ == '-' ? int64_t{1} << 31 : INT32_MAX;
  if (magnitude_ > limit) return fail("integer out of the 32-bit range", {});
  Read read;
  read.kind = ReadKind::value;
  read.value = static_cast<int32_t>(sign_ == '-' ? -magnitude_ : magnitude_);
  settle(read, at_line_end);
}

void Scanner::settle(Read result, bool at_line_end) {
  result_ = std::move(result);
  discarding_ = !at_line_end;
  phase_ = Phase::settled;
}

void Scanner::fail(const char* cause, std::string_view more) {
  // The rest of the bad value, as far as it is at hand, makes the quote readable; the
  // read waits for nothing more.
  for (size_t i = 0; i < more.size() && !is_separator(more[i]) && more[i] != '\r'; ++i)
    quote(more[i]);
  Read read = failure(cause);
  read.text = escape({quote_, quoted_}) + (cut_ ? "..." : "");
  settle(std::move(read), false);
}

void Scanner::fail_on_carriage_return(std::string_view more) {
  phase_ = Phase::value;
  quote('\r');
  fail("not an integer", more);
}

void Scanner::quote(char c) {
  if (quoted_ < sizeof quote_)
    quote_[quoted_++] = c;
  else
    cut_ = true;
}

void Scanner::end_of_input() {
  if (phase_ == Phase::settled) return;
  if (carriage_return_) {
    carriage_return_ = false;
    return fail_on_carriage_return({});
  }
  // A last line that ends at the end of input without a line end is still a line.
  if (phase_ == Phase::value) return end_value(true);
  if (phase_ == Phase::skip && skipped_any_) return settle(Read(), true);
  settle(failure("end of input"), true);
}

Input input_from(int fd) {
  Input in;
  in.fd = fd;
  in.read = ::read;
  return in;
}

Read read_integer_from(Input& in) {
  in.scanner.begin_integer();
  return run(in);
}

Read skip_line_from(Input& in) {
  in.scanner.begin_skip();
  return run(in);
}

std::string describe(const Read& read) {
  std::string text = read.cause;
  if (!read.text.empty()) text += ": \"" + read.text + "\"";
  return text;
}

std::optional<int32_t> read_integer() {
  flush_console();
  Read read = read_integer_from(console_input());
  if (read.kind == ReadKind::failure) fatal("console input", describe(read));
  if (read.kind == ReadKind::empty) return std::nullopt;
  return read.value;
}

void skip_line() {
  flush_console();
  Read read = skip_line_from(console_input());
  if (read.kind == ReadKind::failure) fatal("console input", describe(read));
}

}  // namespace textio
