#include "textio/reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace textio {
namespace {

constexpr ReadKind value = ReadKind::value;
constexpr ReadKind empty = ReadKind::empty;
constexpr ReadKind blank = ReadKind::blank;
constexpr ReadKind failure = ReadKind::failure;

TEST(ScanLine, Rules) {
  struct Case {
    std::string line;
    ReadKind kind;
    int32_t value;
  } cases[] = {
      {" 250 ", value, 250},
      {"250 300", value, 250},
      {"250,7", value, 250},
      {"\t-5\t", value, -5},
      {"+17/", value, 17},
      {"2*500", value, 500},
      {"2*-3", value, -3},
      {"0000000000000000000500", value, 500},
      {"2147483647", value, 2147483647},
      {"-2147483648", value, -2147483647 - 1},
      {"7 junk 3.5e2 ,/", value, 7},
      {"", blank, 0},
      {" \t  ", blank, 0},
      {",", empty, 0},
      {"  , 5", empty, 0},
      {"/", empty, 0},
      {"3*", empty, 0},
      {"3* 5", empty, 0},
      {"3*,5", empty, 0},
      {"abc", failure, 0},
      {"12a", failure, 0},
      {"2.5", failure, 0},
      {"1e3", failure, 0},
      {"-", failure, 0},
      {"+-5", failure, 0},
      {"--5", failure, 0},
      {"2147483648", failure, 0},
      {"-2147483649", failure, 0},
      {"99999999999", failure, 0},
      {"*5", failure, 0},
      {"0*5", failure, 0},
      {"-2*5", failure, 0},
      {"+2*5", failure, 0},
      {"2**5", failure, 0},
      {"2*3*4", failure, 0},
      {std::string("5\0", 2), failure, 0},
      {std::string("\0", 1), failure, 0},
      {"5\r", failure, 0},
      {"\xc3\xa8", failure, 0},
  };
  for (const Case& c : cases) {
    Read read = scan_line(c.line);
    EXPECT_EQ(c.kind, read.kind) << '"' << c.line << '"';
    if (c.kind == value) {
      EXPECT_EQ(c.value, read.value) << c.line;
    }
    if (c.kind == failure) {
      EXPECT_NE(nullptr, read.cause) << c.line;
    }
  }
}

/// Console input held in memory, read as the program reads standard input.
class Input : public ::testing::Test {
 protected:
  void feed(const std::string& bytes) {
    text_ = bytes;
    in_ = fmemopen(text_.data(), text_.size(), "r");
    ASSERT_NE(nullptr, in_);
  }
  void TearDown() override {
    if (in_ != nullptr) std::fclose(in_);
  }
  std::string text_;
  std::FILE* in_ = nullptr;
};

TEST_F(Input, EmptyLinesAreSkippedAndTheRestOfALineIsDropped) {
  feed("\n   \n\t\n250 300\n7\n");
  Read first = read_integer_from(in_);
  EXPECT_EQ(value, first.kind);
  EXPECT_EQ(250, first.value);
  Read second = read_integer_from(in_);
  EXPECT_EQ(value, second.kind);
  EXPECT_EQ(7, second.value);
  EXPECT_EQ(failure, read_integer_from(in_).kind);
}

TEST_F(Input, AValueEndedByEndOfInputIsStillAValue) {
  feed("42");
  Read read = read_integer_from(in_);
  EXPECT_EQ(value, read.kind);
  EXPECT_EQ(42, read.value);
}

TEST_F(Input, EndOfInputBeforeAValueIsAFailure) {
  for (const char* bytes : {"", "\n\n", "   "}) {
    feed(bytes);
    Read read = read_integer_from(in_);
    EXPECT_EQ(failure, read.kind) << '"' << bytes << '"';
    EXPECT_STREQ("end of input", read.cause);
    std::fclose(in_);
    in_ = nullptr;
  }
}

TEST_F(Input, LinesHaveNoLengthLimit) {
  feed(std::string(10000, ' ') + "12 " + std::string(10000, 'x') + "\n13\n");
  EXPECT_EQ(12, read_integer_from(in_).value);
  EXPECT_EQ(13, read_integer_from(in_).value);
}

TEST_F(Input, EmptyResultDropsTheLineToo) {
  feed(", 5\n6\n");
  EXPECT_EQ(empty, read_integer_from(in_).kind);
  EXPECT_EQ(6, read_integer_from(in_).value);
}

TEST_F(Input, SkipLineTakesOneLineWhateverItHolds) {
  feed("10 and more\ntyped text\n\nlast");
  EXPECT_EQ(10, read_integer_from(in_).value);
  EXPECT_EQ(empty, skip_line_from(in_).kind);  // "typed text"
  EXPECT_EQ(empty, skip_line_from(in_).kind);  // the empty line
  EXPECT_EQ(empty, skip_line_from(in_).kind);  // "last", ended by end of input
  Read end = skip_line_from(in_);
  EXPECT_EQ(failure, end.kind);
  EXPECT_STREQ("end of input", end.cause);
}

}  // namespace
}  // namespace textio
