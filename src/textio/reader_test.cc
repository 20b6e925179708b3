#include "textio/reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace textio {
namespace {

constexpr ReadKind value = ReadKind::value;
constexpr ReadKind empty = ReadKind::empty;
constexpr ReadKind failure = ReadKind::failure;

/// One read of an integer from bytes fed to a new scanner in chunks of chunk bytes,
/// followed by the end of input.
Read scan(const std::string& bytes, size_t chunk) {
  Scanner scanner;
  scanner.begin_integer();
  for (size_t at = 0; at < bytes.size() && !scanner.settled(); at += chunk)
    scanner.feed(std::string_view(bytes).substr(at, chunk));
  scanner.end_of_input();
  return scanner.result();
}

TEST(Scanner, Rules) {
  struct Case {
    std::string line;
    ReadKind kind;
    int32_t value;
    std::string diagnostic;  ///< describe() of a failure.
  } cases[] = {
      {" 250 ", value, 250, ""},
      {"250 300", value, 250, ""},
      {"250,7", value, 250, ""},
      {"\t-5\t", value, -5, ""},
      {"+17/", value, 17, ""},
      {"2*500", value, 500, ""},
      {"2*-3", value, -3, ""},
      {"0000000000000000000500", value, 500, ""},
      {"2147483647", value, 2147483647, ""},
      {"-2147483648", value, -2147483647 - 1, ""},
      {"7 junk 3.5e2 ,/", value, 7, ""},
      {"10\r", value, 10, ""},              // CR LF: the CR belongs to the line end
      {" \r", failure, 0, "end of input"},  // a blank line in CR LF form, then nothing
      {",", empty, 0, ""},
      {"  , 5", empty, 0, ""},
      {"/", empty, 0, ""},
      {"3*", empty, 0, ""},
      {"3* 5", empty, 0, ""},
      {"3*,5", empty, 0, ""},
      {"", failure, 0, "end of input"},
      {" \t  ", failure, 0, "end of input"},
      {"abc", failure, 0, "not an integer: \"abc\""},
      {"12a", failure, 0, "not an integer: \"12a\""},
      {"2.5", failure, 0, "not an integer: \"2.5\""},
      {"1e3 4", failure, 0, "not an integer: \"1e3\""},
      {"-", failure, 0, "not an integer: \"-\""},
      {"+-5", failure, 0, "not an integer: \"+-5\""},
      {"--5", failure, 0, "not an integer: \"--5\""},
      {"2147483648", failure, 0, "integer out of the 32-bit range: \"2147483648\""},
      {"-2147483649", failure, 0, "integer out of the 32-bit range: \"-2147483649\""},
      {"99999999999", failure, 0, "integer out of the 32-bit range: \"99999999999\""},
      {"*5", failure, 0, "bad repeat count: \"*5\""},
      {"0*5", failure, 0, "bad repeat count: \"0*5\""},
      {"-2*5", failure, 0, "bad repeat count: \"-2*5\""},
      {"+2*5", failure, 0, "bad repeat count: \"+2*5\""},
      {"99999999999*5", failure, 0, "bad repeat count: \"99999999999*5\""},
      {"2**5", failure, 0, "not an integer: \"2**5\""},
      {"2*3*4", failure, 0, "not an integer: \"2*3*4\""},
      {std::string("5\0", 2), failure, 0, "not an integer: \"5\\x00\""},
      {"5\r6", failure, 0, "not an integer: \"5\\r6\""},  // a CR inside a line
      {"\r5", failure, 0, "not an integer: \"\\r5\""},
      {"\"\\\xc3\xa8", failure, 0, "not an integer: \"\\\"\\\\\\xc3\\xa8\""},
      {std::string(100, 'x'), failure, 0, "not an integer: \"" + std::string(24, 'x') + "...\""},
  };
  for (const Case& c : cases) {
    // The outcome is the same however the bytes arrive.
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{4096}}) {
      Read read = scan(c.line + "\n", chunk);
      const std::string what = '"' + c.line + "\" in chunks of " + std::to_string(chunk);
      EXPECT_EQ(c.kind, read.kind) << what;
      if (c.kind == value) {
        EXPECT_EQ(c.value, read.value) << what;
      }
      // The quote holds the bad value as far as it has arrived.
      if (!c.diagnostic.empty()) {
        EXPECT_EQ(c.diagnostic.substr(0, c.diagnostic.find(": \"")), read.cause) << what;
      }
      if (!c.diagnostic.empty() && chunk > c.line.size()) {
        EXPECT_EQ(c.diagnostic, describe(read)) << what;
      }
    }
  }
}

/// Console input held in memory, handed out a few bytes a call, then ended by the end of
/// input or by a read error.
struct Memory {
  std::string bytes;
  size_t chunk = 3;
  int error = 0;  ///< The errno of the read after the last byte; 0 for the end of input.
  size_t at = 0;
};
Memory* memory = nullptr;

ssize_t read_memory(int /*fd*/, void* out, size_t size) {
  if (memory->at == memory->bytes.size() && memory->error != 0) {
    errno = memory->error;
    return -1;
  }
  size_t n = std::min({size, memory->chunk, memory->bytes.size() - memory->at});
  std::memcpy(out, memory->bytes.data() + memory->at, n);
  memory->at += n;
  return static_cast<ssize_t>(n);
}

class Input : public ::testing::Test {
 protected:
  void feed(std::string bytes, int error = 0) {
    source_ = {std::move(bytes), 3, error, 0};
    memory = &source_;
    in_.read = read_memory;
  }
  Memory source_;
  textio::Input in_;
};

TEST_F(Input, EmptyLinesAreSkippedAndTheRestOfALineIsDropped) {
  feed("\n   \n\t\r\n250 300\n7\n");
  Read first = read_integer_from(in_);
  EXPECT_EQ(value, first.kind);
  EXPECT_EQ(250, first.value);
  Read second = read_integer_from(in_);
  EXPECT_EQ(value, second.kind);
  EXPECT_EQ(7, second.value);
  Read end = read_integer_from(in_);
  EXPECT_EQ(failure, end.kind);
  EXPECT_STREQ("end of input", end.cause);
}

TEST_F(Input, AValueEndedByEndOfInputIsStillAValue) {
  feed("42");
  Read read = read_integer_from(in_);
  EXPECT_EQ(value, read.kind);
  EXPECT_EQ(42, read.value);
}

TEST_F(Input, AReadErrorIsAFailureEvenAfterSomeBytes) {
  for (const char* bytes : {"", "12", "  \n1"}) {
    feed(bytes, EIO);
    Read read = read_integer_from(in_);
    EXPECT_EQ(failure, read.kind) << '"' << bytes << '"';
    EXPECT_STREQ(std::strerror(EIO), read.cause) << '"' << bytes << '"';
  }
}

TEST_F(Input, LongLinesAreThrownAwayAsTheyCome) {
  feed(std::string(100000, ' ') + "12 " + std::string(100000, 'x') + "\n13\n");
  source_.chunk = 4096;
  EXPECT_EQ(12, read_integer_from(in_).value);
  EXPECT_EQ(13, read_integer_from(in_).value);
}

TEST_F(Input, EmptyResultDropsTheLineToo) {
  feed(", 5\n6\n");
  EXPECT_EQ(empty, read_integer_from(in_).kind);
  EXPECT_EQ(6, read_integer_from(in_).value);
}

TEST_F(Input, SkipLineTakesOneLineWhateverItHolds) {
  feed("10 and more\r\ntyped text\n\r\n\nlast");
  EXPECT_EQ(10, read_integer_from(in_).value);
  for (const char* line : {"typed text", "a CR alone", "the empty line", "last, ended by EOF"})
    EXPECT_EQ(empty, skip_line_from(in_).kind) << line;
  Read end = skip_line_from(in_);
  EXPECT_EQ(failure, end.kind);
  EXPECT_STREQ("end of input", end.cause);
}

TEST_F(Input, TheRestOfTheCountLineIsNotTheFirstReturn) {
  // A line that holds the count and more, ended by the end of input: the pause finds
  // no line of its own.
  feed("10 more");
  EXPECT_EQ(10, read_integer_from(in_).value);
  Read pause = skip_line_from(in_);
  EXPECT_EQ(failure, pause.kind);
  EXPECT_STREQ("end of input", pause.cause);
}

}  // namespace
}  // namespace textio
