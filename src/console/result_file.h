// The result file deriv_data: one line per sample, for the plot scripts and the user.
#pragma once

#include "core/tables.h"

namespace study {

/// Name of the result file, in the working directory.
inline constexpr char result_file_name[] = "deriv_data";

/// Writes the tables to deriv_data, closes it, and only then confirms on the console.
void save_tables(const campioni& c);

}  // namespace study
