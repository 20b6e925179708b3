// deriv's records: the question, the report line, the lines of deriv_data and the
// confirmation, the same items for the console program and the web page.
#pragma once

#include <array>
#include <cstdint>

#include "study/tables.h"
#include "textio/records.h"

namespace textio {

/// Name of the result file, in the working directory.
inline constexpr char result_file_name[] = "deriv_data";

/// The question for the count, a whole line: the answer is typed on the line below it.
inline constexpr Item prompt_item =
    text_item("Introduci il numero di campioni da utilizzare (MAX 1000):  ");

/// The confirmation, shown once deriv_data is complete and closed.
inline constexpr Item saved_item = text_item("I dati sono stati salvati nel file deriv_data");

/// The report line: the largest error, its sample k and its abscissa kmax·dx.
std::array<Item, 6> report_items(const study::max_error& m, float dx);

/// The line of deriv_data for sample k: k, x, sine, exact derivative, forward
/// difference, error.
std::array<Item, 6> table_items(const study::campioni& c, int32_t k);

}  // namespace textio
