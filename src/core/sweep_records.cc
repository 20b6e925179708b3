/*
 * Turns the sweep's results into items for output: one row of the data file for each count, and
 * two console lines for each method's least error. The caller hands every count to both
 * sweep_items and minima::take, in ascending order, and calls minimum_lines after the last. The
 * running minima are the only state, and the caller owns them.
 */
#include "core/sweep_records.h"

#include <string_view>

namespace study {
namespace {

using textio::double_item;
using textio::int_item;
using textio::Item;
using textio::real_item;
using textio::text_item;

/// A number of either precision as an item, with the shortest digits of its own format.
Item number_item(float v) { return real_item(v); }
// A float sent through this overload would be widened first and show digits it never had: 0.1f as
// 0.10000000149011612.
Item number_item(double v) { return double_item(v); }

/// The four items of one method in a line of the file: its largest error and k, and its
/// model's truncation and rounding terms.
template <typename Real>
void put_method(Item* out, const largest<Real>& m, Real truncation, Real rounding) {
  // The central difference at one or two intervals has no largest error: NaN and -1 then fill
  // these places, so later columns do not shift.
  out[0] = number_item(m.errmax);
  out[1] = int_item(m.kmax);
  out[2] = number_item(truncation);
  out[3] = number_item(rounding);
}

/// The two lines of one method: its heading, then its least error with n and h.
template <typename Real>
void put_minimum(console_line* out, std::string_view method, const minimum<Real>& m,
                 int32_t last_count) {
  // Equal errors keep the earlier count, so the last count stands here only if its error was
  // strictly below all earlier ones.
  out[0] = {{text_item(m.n == last_count ? "Fine della scansione, non un minimo: "
                                         : "Minimo dell'errore massimo, "),
             text_item(method)},
            2};
  out[1] = {{number_item(m.errmin), text_item(" con n= "), int_item(m.n), text_item(" e h= "),
             number_item(m.h)},
            5};
}

}  // namespace

std::array<Item, sweep_columns> sweep_items(int32_t n, const count_errors& r) {
  const float h = step(n);
  const double hd = step_double(n);
  const model<float> ms = model_at(h);
  const model<double> md = model_at(hd);
  std::array<Item, sweep_columns> items = {int_item(n),
                                           real_item(h),
                                           real_item(r.deriv.errmax),
                                           int_item(r.deriv.kmax),
                                           real_item(abscissa(r.deriv.kmax, h)),
                                           real_item(h / 2),
                                           real_item(2 * unit_roundoff / h)};
  // Indices start at 0, the header's columns at 1: this call fills items 7 to 10, columns 8 to 11.
  put_method(&items[7], r.forward_single, ms.forward_truncation, ms.forward_rounding);
  put_method(&items[11], r.central_single, ms.central_truncation, ms.central_rounding);
  put_method(&items[15], r.forward_double, md.forward_truncation, md.forward_rounding);
  put_method(&items[19], r.central_double, md.central_truncation, md.central_rounding);
  items[23] = double_item(hd);
  return items;
}

void minima::take(int32_t n, const count_errors& r) {
  const float h = step(n);
  const double hd = step_double(n);
  // Each method is recorded with the step its errors were computed with, in its own precision.
  forward_single.take(r.forward_single, n, h);
  central_single.take(r.central_single, n, h);
  forward_double.take(r.forward_double, n, hd);
  central_double.take(r.central_double, n, hd);
}

std::array<console_line, 8> minimum_lines(const minima& m, int32_t last_count) {
  std::array<console_line, 8> lines{};
  put_minimum(lines.data(), "differenza in avanti, precisione singola:", m.forward_single,
              last_count);
  put_minimum(&lines[2], "differenza centrale, precisione singola:", m.central_single, last_count);
  put_minimum(&lines[4], "differenza in avanti, precisione doppia:", m.forward_double, last_count);
  put_minimum(&lines[6], "differenza centrale, precisione doppia:", m.central_double, last_count);
  return lines;
}

}  // namespace study
