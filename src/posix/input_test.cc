#include "posix/input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testkit/scratch.h"

namespace posix {
namespace {

using textio::Read;
using textio::ReadKind;

constexpr ReadKind value = ReadKind::value;
constexpr ReadKind empty = ReadKind::empty;
constexpr ReadKind failure = ReadKind::failure;

/// What a read gave, as one comparable text: the value, "empty", or the diagnostic.
std::string outcome(const Read& read) {
  if (read.kind == value) return std::to_string(read.value);
  if (read.kind == empty) return "empty";
  return std::string(describe(read).view());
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
  void feed(std::string bytes, int error = 0, size_t chunk = 3) {
    source_ = {std::move(bytes), chunk, error, 0};
    memory = &source_;
    in_ = posix::Input();
    in_.read = read_memory;
  }
  Memory source_;
  posix::Input in_;
};

TEST_F(Input, ReadsOneAfterAnother) {
  // The reads of a dialogue on one input: each starts on a fresh line, and nothing of
  // one read (its value, its quote, a CR, a line half thrown away) shows in the next.
  struct Case {
    std::string bytes;
    std::vector<std::string> reads;  ///< "i" for an integer read, "s" for a skipped line.
    std::vector<std::string> want;
  } cases[] = {
      {"\n   \n\t\r\n250 300\n7\n", {"i", "i", "i"}, {"250", "7", "end of input"}},
      {"2000 junk\nabc\n", {"i", "i"}, {"2000", R"(not an integer: "abc")"}},
      {"12345 6\n-\n", {"i", "i"}, {"12345", R"(not an integer: "-")"}},
      {", 5\n6\n", {"i", "i"}, {"empty", "6"}},
      {"3*\n2.5\n", {"i", "i"}, {"empty", R"(not an integer: "2.5")"}},
      {"2*3\n4*5\n", {"i", "i"}, {"3", "5"}},  // each read has a repeat prefix of its own
      {"5\r\nx\r\n", {"i", "i"}, {"5", R"(not an integer: "x")"}},
      {"5 \r\n\r\n", {"i", "s", "s"}, {"5", "empty", "end of input"}},
      {"10 and more\r\ntyped text\n\r\n\nlast",
       {"i", "s", "s", "s", "s", "s"},
       {"10", "empty", "empty", "empty", "empty", "end of input"}},
      {"10 more", {"i", "s"}, {"10", "end of input"}},  // the count's line is no Return
      {"0\n1001\n-5\n,\n500\n", {"i", "i", "i", "i", "i"}, {"0", "1001", "-5", "empty", "500"}},
  };
  for (const Case& c : cases) {
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{4096}}) {
      feed(c.bytes, 0, chunk);
      std::vector<std::string> got;
      for (const std::string& r : c.reads)
        got.push_back(outcome(r == "i" ? read_integer_from(in_) : skip_line_from(in_)));
      EXPECT_EQ(c.want, got) << '"' << c.bytes << "\" in chunks of " << chunk;
    }
  }
}

TEST_F(Input, AReadErrorIsAFailureEvenAfterSomeBytes) {
  for (const char* bytes : {"", "12", "  \n1", "abc"}) {
    feed(bytes, EIO);
    Read read = read_integer_from(in_);
    EXPECT_EQ(failure, read.kind) << '"' << bytes << '"';
    EXPECT_STREQ(std::strerror(EIO), read.cause) << '"' << bytes << '"';
  }
}

TEST_F(Input, LongLinesAreThrownAwayAsTheyCome) {
  feed(std::string(100000, ' ') + "12 " + std::string(100000, 'x') + "\n13\n", 0, 4096);
  EXPECT_EQ(12, read_integer_from(in_).value);
  EXPECT_EQ(13, read_integer_from(in_).value);
}

TEST(GiveBack, ASeekableInputIsLeftJustPastWhatWasTaken) {
  // The answers of two runs in one file: after the first run's reads, the offset is at
  // the second run's first answer, though the reads took whole chunks. Each case: what
  // comes before the first run's count, and before its first Return; the second run's
  // answer must then be at its place however far into the file, in the first chunk or
  // a later one (an offset counted from the chunk's start would be right only in the
  // first).
  struct Case {
    std::string before_count;
    std::string before_return;
  } cases[] = {
      {"", ""},
      {std::string(5000, '\n'), ""},         // the count itself in the second chunk
      {"", std::string(3 * 4096 + 7, ' ')},  // the Return in the fourth
      {std::string(4095, ' '), ""},          // the count across the first chunk's end
  };
  for (const Case& c : cases) {
    const int fd = testkit::scratch_file();
    ASSERT_GE(fd, 0);
    const std::string first = "0\n" + c.before_count + "10 more\n" + c.before_return + "\ntext\n";
    const std::string answers = first + "2\n\n\n";
    ASSERT_EQ(static_cast<ssize_t>(answers.size()), write(fd, answers.data(), answers.size()));
    ASSERT_EQ(0, lseek(fd, 0, SEEK_SET));
    posix::Input in = input_from(fd);
    EXPECT_EQ(0, read_integer_from(in).value);
    EXPECT_EQ(10, read_integer_from(in).value);
    EXPECT_EQ(empty, skip_line_from(in).kind);
    EXPECT_EQ(empty, skip_line_from(in).kind);
    give_back(in);
    const off_t want = static_cast<off_t>(first.size());
    EXPECT_EQ(want, lseek(fd, 0, SEEK_CUR)) << answers.size() << " bytes";
    // Given back twice, nothing moves.
    give_back(in);
    EXPECT_EQ(want, lseek(fd, 0, SEEK_CUR)) << answers.size() << " bytes";
    close(fd);
  }
}

}  // namespace
}  // namespace posix
