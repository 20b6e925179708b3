#include "console/driver.h"

#include <optional>

#include "console/output.h"
#include "console/plots.h"
#include "console/reader.h"
#include "console/result_file.h"
#include "core/deriv_records.h"
#include "core/tables.h"

namespace study {

void run_study(const sigset_t& defaults) {
  const int32_t ncamp = ask_sample_count();
  const campioni c = compute_tables(ncamp);
  const max_error m = find_max_error(c);
  report_max_error(m, c.dx);
  save_tables(c);
  show_plots(defaults);
}

int32_t ask_sample_count() {
  // Out of range on purpose, so that the question is always asked at least once. A
  // refused value brings no message: the question is simply asked again.
  int32_t ncamp = maxcamp + 1;
  textio::OutStream console = textio::console_output();
  while (ncamp < 1 || ncamp > maxcamp) {
    textio::write_record(console, {prompt_item});
    if (std::optional<int32_t> answer = textio::read_integer()) ncamp = *answer;
  }
  return ncamp;
}

void report_max_error(const max_error& m, float dx) {
  textio::OutStream console = textio::console_output();
  textio::write_record(console, report_items(m, dx));
}

}  // namespace study
