// Renders the same values natively and in the page's build, to show that both write the
// same characters: the page's build has no floating-point std::to_chars and uses the
// stand-in. The values are every one of deriv's tables at counts 1 ... 1000 and of
// convergenza_data, each written with its bits, and two and a half million random floats
// and doubles, the same in both builds, of whose texts a digest is written.
//   render_check values FILE [PART PARTS]  writes the values (every PARTS-th from the
//                                           PART-th) to FILE
//   render_check random FILE PART PARTS    writes the digest of the texts of the PART-th
//                                           of PARTS equal slices of the random values
//   render_check check FILE [PART PARTS]   renders each value of FILE (every PARTS-th line
//                                           from the PART-th), or each digest's slice, and
//                                           compares; exits 1 on a difference, naming the
//                                           first
// The tables differ a little between the builds (their sine is another), so each build
// checks the values of the other's. The parts let the slow build's share run at once on
// several processors.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "study/sweep.h"
#include "study/tables.h"
#include "textio/records.h"
#include "textio/sweep_records.h"

namespace {

/// The field of one item: its record without the leading blank and the line end.
std::string field_of(const textio::Item& item) {
  char line[64];
  const char* end = textio::render_record({&item, 1}, line);
  return std::string(static_cast<const char*>(line) + 1, end - 1);
}

/// The value of type To with the bits of from, of the same size (std::bit_cast, which
/// Debian 12's emscripten lacks).
template <typename To, typename From>
To bits_as(From from) {
  static_assert(sizeof(To) == sizeof(From));
  To to{};
  std::memcpy(&to, &from, sizeof to);
  return to;
}

/// 64 random bits (splitmix64), the same sequence in every build.
uint64_t next_bits(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

/// Adds the text of item to the digest (FNV-1a).
void add(uint64_t& digest, const textio::Item& item) {
  for (char c : field_of(item)) digest = (digest ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
}

/// The steps of the random values: each takes one draw of 64 bits.
constexpr int64_t random_steps = 1000000;

/// The increment of splitmix64's state at each draw.
constexpr uint64_t golden_gamma = 0x9E3779B97F4A7C15u;

/// Which part of parts one slice is: the PART-th of PARTS equal slices.
struct Slice {
  int64_t part = 0;
  int64_t parts = 1;
};

/// The digest of the texts of the slice's steps of two million random floats and half a
/// million doubles: random bit patterns, which meet every binade, and random values below
/// 1, the tables' own kind. (A double's text takes the stand-in four times a float's.)
uint64_t random_digest(Slice slice) {
  const int64_t first = random_steps * slice.part / slice.parts;
  const int64_t end = random_steps * (slice.part + 1) / slice.parts;
  uint64_t digest = 0xCBF29CE484222325u;
  // The state before the draw of step first: splitmix64's state only ever grows by the
  // same increment.
  uint64_t state = 22 + static_cast<uint64_t>(first) * golden_gamma;
  for (int64_t i = first; i < end; ++i) {
    const uint64_t bits = next_bits(state);
    add(digest, textio::real_item(bits_as<float>(static_cast<uint32_t>(bits))));
    add(digest, textio::real_item(static_cast<float>(bits >> 40) * 0x1p-24f));
    if (i % 4 == 0) {
      add(digest, textio::double_item(bits_as<double>(bits)));
      add(digest, textio::double_item(static_cast<double>(bits >> 11) * 0x1p-53));
    }
  }
  return digest;
}

/// Writes the slice of the values of every table and of convergenza_data, once each.
int emit_values(std::FILE* out, Slice slice) {
  std::vector<uint32_t> floats;
  std::vector<uint64_t> doubles;
  for (int32_t n = 1; n <= study::maxcamp; ++n) {
    const study::campioni c = study::compute_tables(n);
    for (const study::table* t : {&c.x, &c.f, &c.dfex, &c.dfnum, &c.err}) {
      for (int32_t k = 0; k <= n; ++k) floats.push_back(bits_as<uint32_t>((*t)[k]));
    }
  }
  for (int32_t n : study::convergence_counts()) {
    for (const textio::Item& item : textio::sweep_items(n, study::sweep_count(n))) {
      if (item.kind == textio::ItemKind::real) floats.push_back(bits_as<uint32_t>(item.real));
      if (item.kind == textio::ItemKind::double_real)
        doubles.push_back(bits_as<uint64_t>(item.double_real));
    }
  }
  std::sort(floats.begin(), floats.end());
  floats.erase(std::unique(floats.begin(), floats.end()), floats.end());
  std::sort(doubles.begin(), doubles.end());
  doubles.erase(std::unique(doubles.begin(), doubles.end()), doubles.end());
  // The floats, then the doubles, are numbered as one list; the slice takes its share.
  int64_t index = 0;
  size_t written = 0;
  const auto mine = [&] { return index++ % slice.parts == slice.part; };
  for (uint32_t bits : floats) {
    if (!mine()) continue;
    std::fprintf(out, "f %08" PRIx32 " %s\n", bits,
                 field_of(textio::real_item(bits_as<float>(bits))).c_str());
    ++written;
  }
  for (uint64_t bits : doubles) {
    if (!mine()) continue;
    std::fprintf(out, "d %016" PRIx64 " %s\n", bits,
                 field_of(textio::double_item(bits_as<double>(bits))).c_str());
    ++written;
  }
  std::fprintf(stderr, "render_check: %zu of the %zu floats and doubles written\n", written,
               floats.size() + doubles.size());
  return 0;
}

/// Writes the digest of the slice of the random values.
int emit_random(std::FILE* out, Slice slice) {
  std::fprintf(out, "r %" PRId64 " %" PRId64 " %016" PRIx64 "\n", slice.part, slice.parts,
               random_digest(slice));
  std::fprintf(stderr,
               "render_check: the digest of random slice %" PRId64 " of %" PRId64 " written\n",
               slice.part, slice.parts);
  return 0;
}

/// Renders each value of in, of the slice's lines, and compares with its text there.
int check(std::FILE* in, Slice slice) {
  char line[128];
  long lines = 0;
  long checked = 0;
  while (std::fgets(line, sizeof line, in)) {
    if (lines++ % slice.parts != slice.part) continue;
    ++checked;
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::string mine;
    size_t start = text.find(' ', 2) + 1;
    if (text[0] == 'f') {
      mine = field_of(textio::real_item(
          bits_as<float>(static_cast<uint32_t>(std::strtoull(line + 2, nullptr, 16)))));
    } else if (text[0] == 'd') {
      mine = field_of(textio::double_item(
          bits_as<double>(static_cast<uint64_t>(std::strtoull(line + 2, nullptr, 16)))));
    } else {
      Slice theirs;
      char* end = nullptr;
      theirs.part = std::strtoll(line + 2, &end, 10);
      theirs.parts = std::strtoll(end, &end, 10);
      if (theirs.parts < 1 || theirs.part < 0 || theirs.part >= theirs.parts) {
        std::fprintf(stderr, "render_check: line %ld: no slice: %s\n", lines, text.c_str());
        return 1;
      }
      char digest[24];
      std::snprintf(digest, sizeof digest, "%016" PRIx64, random_digest(theirs));
      mine = digest;
      start = static_cast<size_t>(end - line) + 1;
    }
    if (start > text.size() || text.compare(start, std::string::npos, mine) != 0) {
      std::fprintf(stderr, "render_check: line %ld: %s, here \"%s\"\n", lines, text.c_str(),
                   mine.c_str());
      return 1;
    }
  }
  if (std::ferror(in) || checked == 0) {
    std::fprintf(stderr, "render_check: cannot read the values\n");
    return 1;
  }
  std::fprintf(stderr, "render_check: %ld lines rendered alike\n", checked);
  return 0;
}

/// Reads the slice from the arguments part and parts; false when they name none.
bool slice_of(const char* part, const char* parts, Slice& slice) {
  char* end = nullptr;
  slice.part = std::strtoll(part, &end, 10);
  if (*end != '\0') return false;
  slice.parts = std::strtoll(parts, &end, 10);
  return *end == '\0' && slice.parts >= 1 && slice.part >= 0 && slice.part < slice.parts;
}

}  // namespace

/// Writes the values, a digest, or checks a file of them, as the first argument says, to
/// or from the file the second names.
int main(int argc, char** argv) {
  const std::string what = argc >= 2 ? argv[1] : "";
  Slice slice;
  const bool sliced = argc == 5 && slice_of(argv[3], argv[4], slice);
  const bool known = what == "values" || what == "random" || what == "check";
  if (!known || !(sliced || (argc == 3 && what != "random"))) {
    std::fprintf(stderr,
                 "usage: render_check values|check FILE [PART PARTS], or random FILE PART "
                 "PARTS\n");
    return 2;
  }
  const bool emitting = what != "check";
  std::FILE* file = std::fopen(argv[2], emitting ? "w" : "r");
  if (!file) {
    std::fprintf(stderr, "render_check: cannot open %s\n", argv[2]);
    return 1;
  }
  const int status = what == "values"   ? emit_values(file, slice)
                     : what == "random" ? emit_random(file, slice)
                                        : check(file, slice);
  if (std::fclose(file) != 0) {
    std::fprintf(stderr, "render_check: cannot write %s\n", argv[2]);
    return 1;
  }
  return status;
}
