// The result file deriv_data: one line per sample, for the plot scripts and the user.
#pragma once

#include "core/deriv_records.h"
#include "core/tables.h"

namespace study {

/// Writes the tables to deriv_data, closes it, and only then confirms on the console.
void save_tables(const campioni& c);

}  // namespace study
