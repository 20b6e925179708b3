#include "console/driver.h"

#include <optional>

#include "console/output.h"
#include "console/plots.h"
#include "console/reader.h"
#include "console/result_file.h"
#include "core/tables.h"

namespace study {

using textio::int_item;
using textio::real_item;
using textio::text_item;

void run_study(const sigset_t& defaults) {
  const int32_t ncamp = ask_sample_count();
  const campioni c = compute_tables(ncamp);
  const max_error m = find_max_error(c);
  report_max_error(m.errmax, m.kmax, c.dx);
  save_tables(c);
  show_plots(defaults);
}

int32_t ask_sample_count() {
  // Out of range on purpose, so that the question is always asked at least once. A
  // refused value brings no message: the question is simply asked again.
  int32_t ncamp = maxcamp + 1;
  textio::OutStream console = textio::console_output();
  while (ncamp < 1 || ncamp > maxcamp) {
    textio::write_record(
        console, {text_item("Introduci il numero di campioni da utilizzare (MAX 1000):  ")});
    if (std::optional<int32_t> answer = textio::read_integer()) ncamp = *answer;
  }
  return ncamp;
}

void report_max_error(float errmax, int32_t kmax, float dx) {
  textio::OutStream console = textio::console_output();
  textio::write_record(console,
                       {text_item("Errore Massimo: "), real_item(errmax), text_item(" quando k= "),
                        int_item(kmax), text_item(" o x= "), real_item(abscissa(kmax, dx))});
}

}  // namespace study
