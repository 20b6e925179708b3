// convergenza's records: the line of convergenza_data for one count, and the console
// lines of each method's least error, the same for the console program and the web page.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "study/minima.h"
#include "study/sweep.h"
#include "textio/records.h"

namespace textio {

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
std::array<Item, sweep_columns> sweep_items(int32_t n, const study::count_errors& r);

/// The number of methods the sweep compares.
inline constexpr int nmethods = 4;

/// The methods' names, in the order of the file's columns and of the minima's lines.
inline constexpr std::string_view method_names[nmethods] = {
    "differenza in avanti, precisione singola", "differenza centrale, precisione singola",
    "differenza in avanti, precisione doppia", "differenza centrale, precisione doppia"};

/// The column of each method's largest error; its k, truncation and rounding terms
/// follow it.
inline constexpr int error_columns[nmethods] = {8, 12, 16, 20};

/// The column of the single-precision step h.
inline constexpr int step_column = 2;
/// The column of the double-precision step pi/n.
inline constexpr int step_double_column = 24;

/// The plots' names of a method's least error: a minimum, or where the sweep ends when
/// it lies at the last count (a smaller error may lie beyond).
inline constexpr std::string_view minimum_label = "minimo";
inline constexpr std::string_view sweep_end_label = "fine della scansione";

/// One method's least error over the counts, in the method's own precision.
struct least_error {
  Item error;   ///< The error, as the file and the console lines write it.
  int32_t n;    ///< Its count; 0 while no count has been taken.
  Item step;    ///< Its step, as the file writes it.
  bool at_end;  ///< It lies at the sweep's last count: no minimum, where the sweep ends.

  /// The plots' name of it.
  std::string_view label() const { return at_end ? sweep_end_label : minimum_label; }
};

/// The least error of method (0 ... nmethods - 1, in the order of the file's columns)
/// among m, for a sweep whose last count is last_count.
least_error least_error_of(const study::minima& m, int method, int32_t last_count);

/// One console line of up to five items.
struct console_line {
  std::array<Item, 5> items;  ///< The items, the first size of them used.
  size_t size;                ///< How many items the line holds.

  /// The items the line holds.
  std::span<const Item> view() const { return {items.data(), size}; }
};

/// The console lines of the minima, two for each method in the order of the file's
/// columns: a heading, then the error, n and h, which fit 80 columns with every digit.
/// A least error found at last_count, the sweep's last count, is no minimum but where the
/// sweep ends, and its heading says so.
std::array<console_line, 8> minimum_lines(const study::minima& m, int32_t last_count);

}  // namespace textio
