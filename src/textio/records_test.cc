#include "textio/records.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace textio {
namespace {

/// The record of items, rendered into a buffer of exactly the bound, so that a record
/// longer than its bound is a heap overflow that the sanitizers catch.
std::string render(std::initializer_list<Item> items) {
  std::span<const Item> list(items.begin(), items.size());
  std::vector<char> out(record_bound(list));
  char* end = render_record(list, out.data());
  return {out.data(), end};
}

/// The fields of a rendered line, split at blanks.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while ((i = line.find_first_not_of(" \n", i)) != std::string::npos) {
    size_t j = line.find_first_of(" \n", i);
    out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

/// The text of a real item alone on its record.
std::string real_text(float value) { return fields(render({real_item(value)})).at(0); }

TEST(Records, TextIsCopiedWithItsTrailingBlanks) {
  EXPECT_EQ(" Introduci (MAX 1000):  \n", render({text_item("Introduci (MAX 1000):  ")}));
  EXPECT_EQ(" ab  cd\n", render({text_item("ab  "), text_item("cd")}));
  EXPECT_EQ(" \n", render({}));
}

TEST(Records, SeparationOfNumbersAndTexts) {
  // A number gets one blank before its field; a text after a number gets one blank.
  EXPECT_EQ(" Errore Massimo:       0.15643454  quando k=            5  o x=        1.5707964\n",
            render({text_item("Errore Massimo: "), real_item(0.15643454f), text_item(" quando k= "),
                    int_item(5), text_item(" o x= "), real_item(1.5707964f)}));
  // A number first on the line is preceded only by the blank that begins every line.
  EXPECT_EQ(" -2147483648  -1.1754944e-38\n",
            render({int_item(std::numeric_limits<int32_t>::min()),
                    real_item(-std::numeric_limits<float>::min())}));
  EXPECT_EQ("  2147483647 x\n",
            render({int_item(std::numeric_limits<int32_t>::max()), text_item("x")}));
}

TEST(Records, RealNotation) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, "0"},
      {-0.0f, "-0"},
      {0.5f, "0.5"},
      {3.14159274f, "3.1415927"},
      {1e-3f, "0.001"},
      {-9.999999e-4f, "-9.999999e-04"},
      {-1e-3f, "-0.001"},
      {-0.15579206f, "-0.15579206"},
      {9999999.0f, "9999999"},
      {-9999999.0f, "-9999999"},
      {1e7f, "1e+07"},
      {-1e7f, "-1e+07"},
      {-8.742278e-08f, "-8.742278e-08"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::infinity(), "inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, real_text(c.value)) << c.value;
}

TEST(Records, EveryRealReadsBackExactlyInAFieldOfFixedWidth) {
  // A stride through all bit patterns, so every binade and both signs are met, plus the
  // neighbours of the notation bounds, where a wrong choice of form would show.
  std::vector<float> values;
  for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 4099)
    values.push_back(std::bit_cast<float>(static_cast<uint32_t>(bits)));
  for (float bound : {fixed_bottom, fixed_top}) {
    values.push_back(std::nextafter(bound, 0.0f));
    values.push_back(-std::nextafter(bound, 0.0f));
    values.push_back(bound);
    values.push_back(std::nextafter(bound, fixed_top * 10));
  }
  for (float value : values) {
    if (std::isnan(value)) continue;
    std::string line = render({real_item(value)});
    ASSERT_EQ(1u + real_width + 1u, line.size()) << line;
    std::string text = fields(line).at(0);
    float back = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_TRUE(ec == std::errc() && end == text.data() + text.size()) << text;
    ASSERT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(back)) << text;
  }
}

TEST(Records, DoubleNotationAndWidth) {
  // The shortest digits of the double itself, not of a float near it, in a field of
  // double_width whatever the value: the widest texts of both notations fill it.
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {3.141592653589793, "3.141592653589793"},
      {0.1f, "0.10000000149011612"},
      {-0.0012345678901234567, "-0.0012345678901234567"},
      {9.999999999999998e-4, "9.999999999999998e-04"},
      {1e-3, "0.001"},
      {9999999.999999998, "9999999.999999998"},
      {1e7, "1e+07"},
      {-1.2345678901234567e-308, "-1.2345678901234567e-308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const Case& c : cases) {
    std::string line = render({double_item(c.value)});
    EXPECT_EQ(1u + double_width + 1u, line.size()) << line;
    EXPECT_EQ(c.text, fields(line).at(0)) << c.value;
    double back = 0;
    std::string text = fields(line).at(0);
    // The whole field reads back, and to the same bits: a read that stopped short, or
    // failed and left back as it was, is no round trip.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_TRUE(ec == std::errc() && end == text.data() + text.size()) << text;
    EXPECT_EQ(std::bit_cast<uint64_t>(c.value), std::bit_cast<uint64_t>(back)) << text;
  }
}

TEST(Records, EveryRecordFitsItsBound) {
  // Lists of up to three items from the widest of each kind, and the narrowest: a bound
  // that undercounts any item, or a separator, shows with two or three items.
  const Item pool[] = {
      text_item(""),
      text_item(" quando k= "),
      int_item(std::numeric_limits<int32_t>::min()),
      int_item(0),
      real_item(-1.17549435e-38f),
      real_item(-0.00123456789f),
      real_item(-std::numeric_limits<float>::max()),
      real_item(-std::numeric_limits<float>::infinity()),
      real_item(std::numeric_limits<float>::quiet_NaN()),
  };
  std::vector<Item> items;
  std::vector<char> out;
  auto check = [&]() {
    const size_t bound = record_bound(items);
    out.assign(bound + 64, '#');
    const char* end = render_record(items, out.data());
    ASSERT_LE(static_cast<size_t>(end - out.data()), bound)
        << std::string(static_cast<const char*>(out.data()), end);
  };
  for (const Item& a : pool) {
    for (const Item& b : pool) {
      for (const Item& c : pool) {
        items = {a, b, c};
        check();
        items = {a, b};
        check();
      }
    }
  }
}

TEST(Records, TableLinesLineUp) {
  // Records of one integer and five reals have one length, whatever the values, so the
  // columns of the result file line up.
  std::string a = render({int_item(0), real_item(0.0f), real_item(0.0f), real_item(1.0f),
                          real_item(0.63661975f), real_item(0.36338025f)});
  std::string b = render({int_item(-1000), real_item(-3.14159274f), real_item(-8.742278e-08f),
                          real_item(-1.0f), real_item(-1.23456789e-38f), real_item(1e-45f)});
  EXPECT_EQ(a.size(), b.size());
  EXPECT_EQ(a.size(), 1u + int_width + 5 * (1u + real_width) + 1u);
  EXPECT_EQ(6u, fields(b).size());
  for (size_t column : {1u + int_width, 1u + int_width + 1 + real_width})
    EXPECT_EQ(' ', b[column]) << column;
}

}  // namespace
}  // namespace textio
