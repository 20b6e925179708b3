// The console's reading rules: one integer, or one whole line, by the free-format rules,
// as a state machine fed with the bytes in chunks of any size (the rules and the machine:
// docs/architecture.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace textio {

/// What a read gave.
enum class ReadKind { value, empty, failure };

/// The most bytes of a bad value that a diagnostic quotes.
inline constexpr size_t quote_length = 24;

/// The causes of a failed value as its diagnostic words them. A read that fails on its
/// value has one of these as its cause, itself and not a copy, so that a caller that says
/// more of a cause (the web page, in Italian) tells them apart by address.
inline constexpr char not_an_integer[] = "not an integer";
inline constexpr char out_of_range[] = "integer out of the 32-bit range";
inline constexpr char bad_repeat_count[] = "bad repeat count";

/// The outcome of a read: a value, the empty result, or a failure and its cause.
struct Read {
  ReadKind kind = ReadKind::empty;
  int32_t value = 0;              ///< Set when kind is value.
  const char* cause = "";         ///< Set when kind is failure.
  char quote[quote_length] = {};  ///< The start of the bad value, as it came.
  size_t quoted = 0;              ///< How much of quote holds it.
  bool cut = false;               ///< The bad value was longer than quote.
};

/// A failed read with its cause and no quote.
Read read_failure(const char* cause);

/// The reading rules as a state machine over the bytes of console input.
class Scanner {
 public:
  /// Begins a read of one integer.
  void begin_integer();
  /// Begins a read that waits for one line and discards it.
  void begin_skip();
  /// Takes bytes from the front of chunk until the read settles; returns how many.
  size_t feed(std::string_view chunk);
  /// Tells that the input has ended, which settles the read.
  void end_of_input();
  /// Whether the read has settled.
  bool settled() const { return phase_ == Phase::settled; }
  /// What the settled read gave.
  const Read& result() const { return result_; }

 private:
  /// Where the machine is: throwing away the rest of a line an earlier read left, or a
  /// line being skipped; before a value; in a value; in a bad value, read on for its
  /// quote; done.
  enum class Phase { discard, skip, before, value, bad, settled };

  /// Begins a read whose first phase, once the rest of an earlier line is gone, is first.
  void begin(Phase first);
  /// Handles one byte of the read; a CR here is one that is not part of a line end.
  void take(char c);
  /// Handles one byte of a value, or of the blanks before it.
  void take_value(char c);
  /// The value ends (at a separator, a line end or the end of input): judges it.
  void end_value(bool at_line_end);
  /// Settles the read with result, throwing away the rest of the line unless at its end.
  void settle(const Read& result, bool at_line_end);
  /// Fails the read for cause; the rest of the bad value is still read for its quote.
  void fail(const char* cause);
  /// Keeps c for the quote of a bad value, up to its length.
  void quote(char c);

  Phase phase_ = Phase::before;   ///< Where the read stands.
  Phase next_ = Phase::before;    ///< The phase that follows the discard.
  bool discarding_ = false;       ///< The rest of the last line is still to be thrown away.
  bool carriage_return_ = false;  ///< A CR was met; the next byte tells what it was.
  bool skipped_any_ = false;      ///< The line being skipped has begun.
  // The value: a repeat prefix and its star, then an optional sign and digits.
  bool after_star_ = false;  ///< The repeat prefix's star has been read.
  char sign_ = 0;            ///< The value's sign, '+' or '-', or 0 while it has none.
  bool digits_ = false;      ///< Whether the part of the value being read has digits.
  int64_t magnitude_ = 0;    ///< The digits' value; never beyond 2^31, where reading stops.
  Read result_;              ///< What the read gives: its quote as it grows, then all of it.
};

/// The text of a diagnostic, held without allocating.
struct Message {
  char text[160];   ///< The characters, not null-terminated.
  size_t size = 0;  ///< How many of text hold the diagnostic.
  /// The diagnostic's text.
  std::string_view view() const { return {text, size}; }
};

/// The diagnostic of a failed read: its cause, and the quoted text where there is one,
/// with bytes that cannot be shown as escapes and a cut marked by "...".
Message describe(const Read& read);

}  // namespace textio
