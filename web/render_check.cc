// Renders the same values natively and in the page's build, to show that both write the
// same characters: the page's build has no floating-point std::to_chars and uses the
// stand-in. The values are every one of deriv's tables at counts 1 ... 1000 and of
// convergenza_data, each written with its bits, and two and a half million random floats
// and doubles, the same in both builds, of whose texts a digest is written.
//   render_check emit FILE    writes the values and the digest to FILE
//   render_check check FILE   renders each value of FILE and compares; exits 1 on a
//                             difference, naming the first
// The tables differ a little between the builds (their sine is another), so each build
// checks the values of the other's.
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

/// The digest of the texts of two million random floats and half a million doubles:
/// random bit patterns, which meet every binade, and random values below 1, the tables'
/// own kind. (A double's text takes the stand-in four times a float's.)
uint64_t random_digest() {
  uint64_t digest = 0xCBF29CE484222325u;
  uint64_t state = 22;
  for (int i = 0; i < 1000000; ++i) {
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

/// Writes the values of every table and of convergenza_data, once each, and the digest.
int emit(std::FILE* out) {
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
  for (uint32_t bits : floats)
    std::fprintf(out, "f %08" PRIx32 " %s\n", bits,
                 field_of(textio::real_item(bits_as<float>(bits))).c_str());
  for (uint64_t bits : doubles)
    std::fprintf(out, "d %016" PRIx64 " %s\n", bits,
                 field_of(textio::double_item(bits_as<double>(bits))).c_str());
  std::fprintf(out, "r %016" PRIx64 "\n", random_digest());
  std::fprintf(stderr, "render_check: %zu floats, %zu doubles and the random digest written\n",
               floats.size(), doubles.size());
  return 0;
}

/// Renders each value of in and compares with its text there.
int check(std::FILE* in) {
  char line[128];
  long lines = 0;
  while (std::fgets(line, sizeof line, in)) {
    ++lines;
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::string mine;
    if (text[0] == 'f') {
      mine = field_of(textio::real_item(
          bits_as<float>(static_cast<uint32_t>(std::strtoul(line + 2, nullptr, 16)))));
    } else if (text[0] == 'd') {
      mine = field_of(textio::double_item(
          bits_as<double>(static_cast<uint64_t>(std::strtoull(line + 2, nullptr, 16)))));
    } else {
      char digest[24];
      std::snprintf(digest, sizeof digest, "%016" PRIx64, random_digest());
      mine = digest;
    }
    const size_t start = text[0] == 'r' ? 2 : text.find(' ', 2) + 1;
    if (text.compare(start, std::string::npos, mine) != 0) {
      std::fprintf(stderr, "render_check: line %ld: %s, here \"%s\"\n", lines, text.c_str(),
                   mine.c_str());
      return 1;
    }
  }
  if (std::ferror(in) || lines == 0) {
    std::fprintf(stderr, "render_check: cannot read the values\n");
    return 1;
  }
  std::fprintf(stderr, "render_check: %ld lines rendered alike\n", lines);
  return 0;
}

}  // namespace

/// Emits or checks, as the first argument says, to or from the file the second names.
int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "emit") != 0 && std::strcmp(argv[1], "check") != 0)) {
    std::fprintf(stderr, "usage: render_check emit|check FILE\n");
    return 2;
  }
  const bool emitting = std::strcmp(argv[1], "emit") == 0;
  std::FILE* file = std::fopen(argv[2], emitting ? "w" : "r");
  if (!file) {
    std::fprintf(stderr, "render_check: cannot open %s\n", argv[2]);
    return 1;
  }
  const int status = emitting ? emit(file) : check(file);
  if (std::fclose(file) != 0) {
    std::fprintf(stderr, "render_check: cannot write %s\n", argv[2]);
    return 1;
  }
  return status;
}
