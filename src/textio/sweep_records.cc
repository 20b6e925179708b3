/*
 * Turns the results of a sweep into items ready to be written out. For one count, sweep_items
 * works out the two steps and the model's terms and sets them beside the measured errors in column
 * order. For the minima over the counts, least_error_of picks one method's and converts it, and
 * minimum_lines words it for the console. The overloads of number_item choose the item's kind from
 * the argument's type, so the same templates serve the float and the double methods.
 */
#include "textio/sweep_records.h"

#include <string_view>

namespace textio {
namespace {

using study::count_errors;
using study::largest;
using study::minimum;
using study::model;

/// A number of either precision as an item, with the shortest digits of its own format.
Item number_item(float v) { return real_item(v); }
Item number_item(double v) { return double_item(v); }

/// The four items of one method in a line of the file: its largest error and k, and its
/// model's truncation and rounding terms.
template <typename Real>
void put_method(Item* out, const largest<Real>& m, Real truncation, Real rounding) {
  // Fills four consecutive items, so out must have that many left: for column 20 these are indexes
  // 19 to 22, just before the double step at 23.
  out[0] = number_item(m.errmax);
  out[1] = int_item(m.kmax);
  out[2] = number_item(truncation);
  out[3] = number_item(rounding);
}

/// The least error of one method, its numbers as items of their own precision.
template <typename Real>
least_error least_of(const minimum<Real>& m, int32_t last_count) {
  return {number_item(m.errmin), m.n, number_item(m.h), m.at_end(last_count)};
}

}  // namespace

std::array<Item, sweep_columns> sweep_items(int32_t n, const count_errors& r) {
  const float h = study::step(n);
  const double hd = study::step_double(n);
  const model<float> ms = study::model_at(h);
  const model<double> md = study::model_at(hd);
  // Only the first seven items are given here; the four calls of put_method and the last
  // assignment fill the other 17.
  std::array<Item, sweep_columns> items = {int_item(n),
                                           real_item(h),
                                           real_item(r.deriv.errmax),
                                           int_item(r.deriv.kmax),
                                           real_item(study::abscissa(r.deriv.kmax, h)),
                                           real_item(h / 2),
                                           real_item(2 * study::unit_roundoff / h)};
  // Columns count from 1 and the array from 0: column 8 is index 7, right after the seven items
  // above.
  put_method(&items[error_columns[0] - 1], r.forward_single, ms.forward_truncation,
             ms.forward_rounding);
  put_method(&items[error_columns[1] - 1], r.central_single, ms.central_truncation,
             ms.central_rounding);
  put_method(&items[error_columns[2] - 1], r.forward_double, md.forward_truncation,
             md.forward_rounding);
  put_method(&items[error_columns[3] - 1], r.central_double, md.central_truncation,
             md.central_rounding);
  items[step_double_column - 1] = double_item(hd);
  return items;
}

least_error least_error_of(const study::minima& m, int method, int32_t last_count) {
  // method is not checked: every value but 0, 1 and 2 gives the central double one.
  switch (method) {
    case 0:
      return least_of(m.forward_single, last_count);
    case 1:
      return least_of(m.central_single, last_count);
    case 2:
      return least_of(m.forward_double, last_count);
    default:
      return least_of(m.central_double, last_count);
  }
}

std::array<console_line, 8> minimum_lines(const study::minima& m, int32_t last_count) {
  std::array<console_line, 8> lines{};
  for (int method = 0; method < nmethods; ++method) {
    const least_error least = least_error_of(m, method, last_count);
    // Each method takes two lines, so method 2 has its heading at 4 and its numbers at 5.
    const size_t heading = 2 * static_cast<size_t>(method);
    lines[heading] = {{text_item(least.at_end ? "Fine della scansione, non un minimo: "
                                              : "Minimo dell'errore massimo, "),
                       text_item(method_names[method]), text_item(":")},
                      3};
    lines[heading + 1] = {
        {least.error, text_item(" con n= "), int_item(least.n), text_item(" e h= "), least.step},
        5};
  }
  return lines;
}

}  // namespace textio
