// Arbitrary bytes as console input, read as the program reads it: the question for the
// count until it settles, then the two pauses. The first bytes choose the sizes of the
// chunks the bytes arrive in. Beyond crashes, hangs and leaks it checks the reading
// rules as properties: the outcome, the quote of a bad value included, does not depend
// on the chunks, and blanks and line ends before the answer change nothing.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "posix/input.h"

namespace {

using textio::Read;
using textio::ReadKind;

/// The bytes of console input, handed out in chunks of the chosen sizes.
struct Source {
  std::string_view bytes;
  const std::vector<size_t>* chunks;
  size_t at;
  size_t next_chunk;
};
Source* source = nullptr;

ssize_t read_source(int /*fd*/, void* out, size_t size) {
  const std::vector<size_t>& chunks = *source->chunks;
  size_t chunk = chunks.empty() ? size : chunks[source->next_chunk++ % chunks.size()];
  std::string_view piece = source->bytes.substr(source->at, std::min(chunk, size));
  std::memcpy(out, piece.data(), piece.size());
  source->at += piece.size();
  return static_cast<ssize_t>(piece.size());
}

/// The reads of one dialogue: the count, asked until it lies in 1 ... 1000, then the
/// two pauses; the last read is where it stopped.
std::vector<Read> dialogue(std::string_view bytes, const std::vector<size_t>& chunks) {
  Source here = {bytes, &chunks, 0, 0};
  source = &here;
  posix::Input in;
  in.read = read_source;
  std::vector<Read> reads;
  int32_t ncamp = 1001;
  while (ncamp < 1 || ncamp > 1000) {
    reads.push_back(posix::read_integer_from(in));
    const Read& read = reads.back();
    check(read.kind != ReadKind::failure || *read.cause != '\0', "a failure has a cause");
    if (read.kind == ReadKind::failure) return reads;
    if (read.kind == ReadKind::value) ncamp = read.value;
  }
  for (int pause = 0; pause < 2; ++pause) {
    reads.push_back(posix::skip_line_from(in));
    const Read& read = reads.back();
    check(read.kind != ReadKind::value, "a pause takes a line or fails");
    if (read.kind == ReadKind::failure) return reads;
  }
  return reads;
}

/// Whether two reads are the same, the quote of a bad value included.
bool same(const Read& a, const Read& b) {
  return a.kind == b.kind && a.value == b.value && std::strcmp(a.cause, b.cause) == 0 &&
         textio::describe(a).view() == textio::describe(b).view();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte tells how many of the next bytes are chunk sizes (0 ... 3).
  std::vector<size_t> chunks;
  size_t used = 0;
  if (size > 0) {
    size_t count = data[0] % 4;
    used = 1;
    for (; count > 0 && used < size; --count) chunks.push_back(1 + data[used++] * 37 % 5000);
  }
  std::string_view bytes(reinterpret_cast<const char*>(data) + used, size - used);

  std::vector<Read> whole = dialogue(bytes, {});
  std::vector<Read> pieces = dialogue(bytes, chunks);
  check(whole.size() == pieces.size(), "the chunks change nothing");
  for (size_t i = 0; i < whole.size(); ++i)
    check(same(whole[i], pieces[i]), "the chunks change nothing");

  std::string shifted = " \t\n\r\n  \t" + std::string(bytes);
  std::vector<Read> after_blanks = dialogue(shifted, chunks);
  check(same(whole.front(), after_blanks.front()),
        "blanks and line ends before a value change nothing");
  return 0;
}
