// convergenza's records: the line of convergenza_data for one count, and the console
// lines of each method's least error, the same for the console program and the web page.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/records.h"
#include "core/sweep.h"

namespace study {

/// Name of convergenza's result file, in the working directory.
inline constexpr char sweep_file_name[] = "convergenza_data";

/// The columns of a line of convergenza_data.
inline constexpr int sweep_columns = 24;

/// The line of convergenza_data at n intervals: 1 n, 2 the step h in single precision,
/// 3 ... 5 deriv's largest error with its k and x, 6 h/2, 7 2u/h; then four columns for
/// each method, its largest error, its k and its model's truncation and rounding terms:
/// 8 ... 11 forward single, 12 ... 15 central single, 16 ... 19 forward double,
/// 20 ... 23 central double; 24 the step pi/n in double precision, which the double
/// methods use. Columns are only ever added at the end, so scripts that read the file
/// keep working.
std::array<textio::Item, sweep_columns> sweep_items(int32_t n, const count_errors& r);

/// The least of the largest errors of one method over the counts, with its count and step.
template <typename Real>
struct minimum {
  Real errmin = 0;
  int32_t n = 0;  ///< 0 while no count has been taken.
  Real h = 0;

  /// Takes the largest error m at count intervals of step h, the counts in ascending
  /// order: the first count that has one, or a strictly smaller one; so of equal errors
  /// the first count is kept, and a count without a largest error is passed over.
  void take(const largest<Real>& m, int32_t count, Real step) {
    if (m.kmax >= 0 && (n == 0 || m.errmax < errmin)) *this = {m.errmax, count, step};
  }
};

/// The least largest error of each method over the counts.
struct minima {
  minimum<float> forward_single;
  minimum<float> central_single;
  minimum<double> forward_double;
  minimum<double> central_double;

  /// Takes what the sweep found at n intervals.
  void take(int32_t n, const count_errors& r);
};

/// One console line of up to five items.
struct console_line {
  std::array<textio::Item, 5> items;
  size_t size;

  /// The items the line holds.
  std::span<const textio::Item> view() const { return {items.data(), size}; }
};

/// The console lines of the minima, two for each method in the order of the file's
/// columns: a heading, then the error, n and h, which fit 80 columns with every digit.
/// A least error found at last_count, the sweep's last count, is no minimum but where the
/// sweep ends, and its heading says so.
std::array<console_line, 8> minimum_lines(const minima& m, int32_t last_count);

}  // namespace study
