// Arbitrary lists of items rendered as one record. Checks that the output is one line
// that begins with a blank, that every text stands in it unchanged, that each number is
// a blank-separated field of its own, and that each value reads back to the same bits.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "textio/records.h"

namespace {

using textio::Item;
using textio::ItemKind;

/// Takes n bytes from the input, or none when fewer are left.
bool take(const uint8_t*& data, size_t& size, void* out, size_t n) {
  if (size < n) return false;
  std::memcpy(out, data, n);
  data += n;
  size -= n;
  return true;
}

/// Checks the field of one number at pos of line, and moves pos past it.
void check_number(const std::string& line, size_t& pos, const Item& item) {
  size_t width = item.kind == ItemKind::integer       ? textio::int_width
                 : item.kind == ItemKind::double_real ? textio::double_width
                                                      : textio::real_width;
  check(pos + width < line.size(), "a number has its whole field");
  check(line[pos - 1] == ' ', "a number is preceded by a blank");
  check(line[pos + width] == ' ' || line[pos + width] == '\n', "a number is followed by a blank");
  std::string field = line.substr(pos, width);
  size_t start = field.find_first_not_of(' ');
  check(start != std::string::npos, "a number is not blank");
  const char* first = field.data() + start;
  const char* last = field.data() + field.size();
  check(std::find(first, last, ' ') == last, "a number is one field");
  if (item.kind == ItemKind::integer) {
    int32_t back = 0;
    auto [end, ec] = std::from_chars(first, last, back);
    check(ec == std::errc() && end == last && back == item.integer, "an integer reads back");
  } else if (item.kind == ItemKind::double_real) {
    double back = 0;
    auto [end, ec] = std::from_chars(first, last, back);
    check(ec == std::errc() && end == last, "a double reads back");
    if (std::isnan(item.double_real))
      check(std::isnan(back) && std::signbit(back) == std::signbit(item.double_real),
            "NaN reads back");
    else
      check(std::bit_cast<uint64_t>(back) == std::bit_cast<uint64_t>(item.double_real),
            "a double reads back to the same bits");
  } else {
    float back = 0;
    auto [end, ec] = std::from_chars(first, last, back);
    check(ec == std::errc() && end == last, "a real reads back");
    if (std::isnan(item.real))
      check(std::isnan(back) && std::signbit(back) == std::signbit(item.real), "NaN reads back");
    else
      check(std::bit_cast<uint32_t>(back) == std::bit_cast<uint32_t>(item.real),
            "a real reads back to the same bits");
  }
  pos += width;
}

/// Reads a list of items from the input. Each item is a kind byte, then four bytes of
/// value (eight for a double), or for a text a length byte and that many bytes (a line end in a
/// text would be no program text, so it becomes a blank). texts holds the characters of the texts.
std::vector<Item> parse_items(const uint8_t* data, size_t size, std::vector<std::string>& texts) {
  texts.reserve(size);  // no reallocation, so the items' views stay valid
  std::vector<Item> items;
  uint8_t kind = 0;
  while (take(data, size, &kind, 1)) {
    if (kind % 4 == 0) {
      uint8_t length = 0;
      if (!take(data, size, &length, 1)) break;
      std::string text(std::min<size_t>(length, size), ' ');
      take(data, size, text.data(), text.size());
      std::replace(text.begin(), text.end(), '\n', ' ');
      texts.push_back(text);
      items.push_back(textio::text_item(texts.back()));
    } else if (kind % 4 == 3) {
      uint64_t bits = 0;
      if (!take(data, size, &bits, 8)) break;
      items.push_back(textio::double_item(std::bit_cast<double>(bits)));
    } else {
      uint32_t bits = 0;
      if (!take(data, size, &bits, 4)) break;
      items.push_back(kind % 4 == 1 ? textio::int_item(static_cast<int32_t>(bits))
                                    : textio::real_item(std::bit_cast<float>(bits)));
    }
  }
  return items;
}

/// Walks line item by item and checks each against what it must look like.
void check_line(const std::string& line, const std::vector<Item>& items) {
  check(!line.empty() && line[0] == ' ', "a record begins with a blank");
  check(line.find('\n') == line.size() - 1, "a record is exactly one line");
  size_t pos = 1;
  bool after_number = false;
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    if (item.kind == ItemKind::text) {
      if (after_number) {
        check(line[pos] == ' ', "a text after a number is set apart by a blank");
        ++pos;
      }
      check(line.compare(pos, item.text.size(), item.text) == 0, "a text stands unchanged");
      pos += item.text.size();
    } else {
      if (i > 0) ++pos;
      check_number(line, pos, item);
    }
    after_number = item.kind != ItemKind::text;
  }
  check(pos == line.size() - 1, "nothing else is written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> texts;
  std::vector<Item> items = parse_items(data, size, texts);
  // A buffer of exactly the bound: a longer record is a heap overflow for ASan.
  std::vector<char> buffer(textio::record_bound(items));
  char* end = textio::render_record(items, buffer.data());
  check_line(std::string(buffer.data(), end), items);
  return 0;
}
