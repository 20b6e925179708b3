/*
 * Checks the console lines by their rendered text and the items by their bits. Where wording,
 * width or order matters, the minima are filled in by hand; where a least error must agree with
 * the result file, they are taken from a real sweep of one count. render gives the text of a
 * record, and number_bits makes items of either precision comparable.
 */
#include "textio/sweep_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace textio {
namespace {

using study::minima;
using study::step;
using study::step_double;
using study::sweep_count;

/// The text of a record, line end included.
std::string render(std::span<const Item> items) {
  // render_record writes through a bare pointer and returns the end of the text, so the string is
  // first made as long as record_bound asks and then cut to what was written.
  std::string line(record_bound(items), '\0');
  line.resize(static_cast<size_t>(render_record(items, line.data()) - line.data()));
  return line;
}

TEST(MinimumLines, EveryLineFitsEightyColumnsWithEveryDigit) {
  // The widest numbers of each format and the widest count.
  minima m;
  // A minus sign, nine significant digits and a two-digit exponent take 15 characters; the lowest
  // int32_t, -2147483648, takes 11.
  m.forward_single = {-1.17549435e-38f, std::numeric_limits<int32_t>::min(), -1.17549435e-38f};
  m.central_single = m.forward_single;
  m.forward_double = {-2.2250738585072014e-308, std::numeric_limits<int32_t>::min(),
                      -2.2250738585072014e-308};
  m.central_double = m.forward_double;
  // The count in the minima differs from the first last count and equals the second, so both
  // wordings of the heading are measured.
  for (int32_t last : {0, std::numeric_limits<int32_t>::min()}) {
    for (const console_line& line : minimum_lines(m, last)) {
      const std::string text = render(line.view());
      EXPECT_LE(text.size(), 81u) << text;  // with its line end
    }
  }
  const std::string values = render(minimum_lines(m, 0)[5].view());
  EXPECT_NE(std::string::npos, values.find("-2.2250738585072014e-308")) << values;
}

TEST(MinimumLines, ALeastErrorAtTheLastCountIsTheEndOfTheSweep) {
  minima m;
  // With 20 as the last count, the second and third methods end the sweep and the other two do
  // not, so each precision meets both headings.
  m.forward_single = {0.25f, 10, step(10)};
  m.central_single = {0.125f, 20, step(20)};
  m.forward_double = {0.5, 20, step_double(20)};
  m.central_double = {0.5, 10, step_double(10)};
  const std::array<console_line, 8> lines = minimum_lines(m, 20);
  const char* const headings[] = {
      " Minimo dell'errore massimo, differenza in avanti, precisione singola:\n",
      " Fine della scansione, non un minimo: differenza centrale, precisione singola:\n",
      " Fine della scansione, non un minimo: differenza in avanti, precisione doppia:\n",
      " Minimo dell'errore massimo, differenza centrale, precisione doppia:\n"};
  // Headings stand at the even indexes 0, 2, 4 and 6, each followed by its line of numbers.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(headings[i], render(lines[2 * i].view()));
  // The fields of 15 and 11 characters, each after one blank.
  EXPECT_EQ("           0.125  con n=           20  e h=       0.15707964\n",
            render(lines[3].view()));
}

/// The bits of a number item, of either precision, and its kind.
std::pair<ItemKind, uint64_t> number_bits(const Item& item) {
  // Starts at zero because a float fills only the low 32 bits. Comparing bits tells 0 from -0 and
  // lets a NaN equal itself, and the kind in the pair keeps a float from matching a double. Every
  // kind but real is read as a double, so only number items belong here.
  uint64_t bits = 0;
  if (item.kind == ItemKind::real) {
    uint32_t b = 0;
    std::memcpy(&b, &item.real, sizeof b);
    bits = b;
  } else {
    std::memcpy(&bits, &item.double_real, sizeof bits);
  }
  return {item.kind, bits};
}

TEST(LeastError, EachMethodInTheOrderOfTheColumnsWithItsPrecisionAndLabel) {
  // The four errors all differ, so a method taken from the wrong member of the minima shows up in
  // the comparison of errors.
  minima m;
  m.forward_single = {0.25f, 10, step(10)};
  m.central_single = {0.125f, 20, step(20)};
  m.forward_double = {0.5, 20, step_double(20)};
  m.central_double = {0.0625, 30, step_double(30)};
  const struct {
    Item error;
    int32_t n;
    Item step;
    std::string_view label;
  } cases[] = {
      {real_item(0.25f), 10, real_item(step(10)), "minimo"},
      {real_item(0.125f), 20, real_item(step(20)), "fine della scansione"},
      {double_item(0.5), 20, double_item(step_double(20)), "fine della scansione"},
      {double_item(0.0625), 30, double_item(step_double(30)), "minimo"},
  };
  for (int method = 0; method < nmethods; ++method) {
    const least_error least = least_error_of(m, method, 20);
    const auto& c = cases[method];
    EXPECT_EQ(number_bits(c.error), number_bits(least.error)) << method;
    EXPECT_EQ(c.n, least.n) << method;
    EXPECT_EQ(number_bits(c.step), number_bits(least.step)) << method;
    EXPECT_EQ(c.label, least.label()) << method;
    EXPECT_EQ(c.n == 20, least.at_end) << method;
  }
}

TEST(LeastError, ItsErrorAndStepAreTheFileColumnsOfItsCount) {
  // Taken at one count alone, each method's least is that count's: its error and its
  // step are the fields of the method's columns in that count's line.
  for (int32_t n : {3, 592, 1000000}) {
    const study::count_errors r = sweep_count(n);
    minima m;
    m.take(n, r);
    const std::array<Item, sweep_columns> items = sweep_items(n, r);
    for (int method = 0; method < nmethods; ++method) {
      // n is passed as the last count too, so every method must report the end of the sweep.
      const least_error least = least_error_of(m, method, n);
      // The column numbers count from 1: for method 1, column 12 is index 11. Equal bits mean that
      // the file and the console start from the very same number, not merely a close one.
      EXPECT_EQ(number_bits(items[error_columns[method] - 1]), number_bits(least.error))
          << n << " " << method;
      // The step in the method's own precision: h for the single ones, pi/n for the
      // double ones.
      const int step_at = least.error.kind == ItemKind::real ? step_column : step_double_column;
      EXPECT_EQ(number_bits(items[step_at - 1]), number_bits(least.step)) << n << " " << method;
      EXPECT_EQ(n, least.n);
      EXPECT_TRUE(least.at_end);
    }
  }
}

TEST(SweepItems, TheLastColumnIsTheDoubleStep) {
  for (int32_t n : {1, 3, 1000, 1000000}) {
    const std::array<Item, sweep_columns> items = sweep_items(n, sweep_count(n));
    EXPECT_EQ(n, items[0].integer);
    EXPECT_EQ(step(n), items[1].real);
    EXPECT_EQ(ItemKind::double_real, items[23].kind);
    // Compared exactly: n becomes a double and a single division rounds once. A float step widened
    // to double would fail already at n = 1, where pi as a float differs from pi as a double.
    EXPECT_EQ(std::numbers::pi / n, items[23].double_real);
  }
}

}  // namespace
}  // namespace textio
