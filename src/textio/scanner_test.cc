#include "textio/scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace textio {
namespace {

constexpr ReadKind value = ReadKind::value;
constexpr ReadKind empty = ReadKind::empty;
constexpr ReadKind failure = ReadKind::failure;

/// One read of an integer from bytes fed to a new scanner in chunks of chunk bytes,
/// followed by the end of input; taken is set to the bytes the scanner took.
Read scan(const std::string& bytes, size_t chunk, size_t& taken) {
  Scanner scanner;
  scanner.begin_integer();
  taken = 0;
  for (size_t at = 0; at < bytes.size() && !scanner.settled(); at += chunk)
    taken += scanner.feed(std::string_view(bytes).substr(at, chunk));
  scanner.end_of_input();
  return scanner.result();
}

/// What a read gave, as one comparable text: the value, "empty", or the diagnostic.
std::string outcome(const Read& read) {
  if (read.kind == value) return std::to_string(read.value);
  if (read.kind == empty) return "empty";
  return std::string(describe(read).view());
}

TEST(Scanner, Rules) {
  // Each input is the whole of the input: a case without a line end ends at the end of
  // input. Diagnostics are compared whole, quote included.
  struct Case {
    std::string bytes;
    std::string want;
  } cases[] = {
      {" 250 \n", "250"},
      {"250 300\n", "250"},
      {"250,7\n", "250"},
      {"\t-5\t\n", "-5"},
      {"+17/\n", "17"},
      {"2*500\n", "500"},
      {"2*-3\n", "-3"},
      {std::string(40, '0') + "500\n", "500"},  // leading zeros are no magnitude
      {"2147483647\n", "2147483647"},
      {"-2147483648\n", "-2147483648"},
      {"7 junk 3.5e2 ,/\n", "7"},
      {"42", "42"},      // a last line without a line end
      {"10\r\n", "10"},  // CR LF: the CR belongs to the line end
      {" \r\n", "end of input"},
      {",\n", "empty"},
      {"  , 5\n", "empty"},
      {"/\n", "empty"},
      {"3*\n", "empty"},
      {"3* 5\n", "empty"},
      {"3*,5\n", "empty"},
      {"", "end of input"},
      {" \t  \n\n", "end of input"},
      {"abc\n", R"(not an integer: "abc")"},
      {"12a\n", R"(not an integer: "12a")"},
      {"2.5\n", R"(not an integer: "2.5")"},
      {"1e3 4\n", R"(not an integer: "1e3")"},
      {"-\n", R"(not an integer: "-")"},
      {"+-5\n", R"(not an integer: "+-5")"},
      {"--5\n", R"(not an integer: "--5")"},
      {"*5\n", R"(bad repeat count: "*5")"},
      {"0*5\n", R"(bad repeat count: "0*5")"},
      {"-2*5\n", R"(bad repeat count: "-2*5")"},
      {"+2*5\n", R"(bad repeat count: "+2*5")"},
      {"2**5\n", R"(not an integer: "2**5")"},
      {"2*3*4\n", R"(not an integer: "2*3*4")"},
      // Beyond 32 bits, of values and of repeat counts alike; the read ends at the first
      // digit too many, and the quote still holds the whole value, or 24 bytes of it.
      {"2147483648\n", R"(integer out of the 32-bit range: "2147483648")"},
      {"-2147483649\n", R"(integer out of the 32-bit range: "-2147483649")"},
      {"12345678901234567890\n", R"(integer out of the 32-bit range: "12345678901234567890")"},
      {"123456789012345678901\n", R"(integer out of the 32-bit range: "123456789012345678901")"},
      {std::string(40, '7') + "\n",
       "integer out of the 32-bit range: \"" + std::string(24, '7') + "...\""},
      {"99999999999*5\n", R"(integer out of the 32-bit range: "99999999999*5")"},
      {"2*99999999999\n", R"(integer out of the 32-bit range: "2*99999999999")"},
      // CR: part of the line end only right before LF, also after a bad value; anywhere
      // else, the end of input included, a character that no value holds.
      {"abc\r\n", R"(not an integer: "abc")"},
      {"abc\r", R"(not an integer: "abc\r")"},
      {"10\r", R"(not an integer: "10\r")"},
      {" \r", R"(not an integer: "\r")"},
      {"5\r6\n", R"(not an integer: "5\r6")"},
      {"\r5\n", R"(not an integer: "\r5")"},
      {"x\r\r\n", R"(not an integer: "x\r")"},
      // Every class of byte that cannot be shown as it is.
      {std::string("5\0\x01\x1f\x7f\x80\xff\"\\\xc3\xa8\n", 12),
       R"(not an integer: "5\x00\x01\x1f\x7f\x80\xff\"\\\xc3\xa8")"},
      {std::string(100, 'x'), "not an integer: \"" + std::string(24, 'x') + "...\""},
      {std::string(24, 'x') + "\n", "not an integer: \"" + std::string(24, 'x') + "\""},
      {std::string(4093, ' ') + "dieci\n", R"(not an integer: "dieci")"},
  };
  for (const Case& c : cases) {
    // The outcome, quote included, is the same however the bytes arrive.
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096}}) {
      size_t taken = 0;
      EXPECT_EQ(c.want, outcome(scan(c.bytes, chunk, taken)))
          << '"' << c.bytes.substr(0, 40) << "\" in chunks of " << chunk;
    }
  }
}

TEST(Scanner, EndlessInputEndsOnceNothingValidCanFollow) {
  // Digits, or any bad value, with no end in sight: the read takes the bytes that the
  // quote needs and one more, and settles there, whatever follows.
  struct Case {
    std::string bytes;
    size_t taken;
  } cases[] = {
      {std::string(1 << 20, '9'), 25},
      {"-" + std::string(1 << 20, '9'), 25},
      {std::string(1 << 20, '\0'), 25},
      {"  " + std::string(1 << 20, 'x'), 27},
  };
  for (const Case& c : cases) {
    size_t taken = 0;
    const Read read = scan(c.bytes, 4096, taken);
    EXPECT_EQ(failure, read.kind);
    EXPECT_TRUE(read.cut);
    EXPECT_EQ(c.taken, taken) << c.bytes.substr(0, 4);
  }
}

}  // namespace
}  // namespace textio
