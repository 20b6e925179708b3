#include "programs/deriv_run.h"

#include <optional>

#include "posix/input.h"
#include "posix/output.h"
#include "programs/plot_step.h"
#include "save/out_file.h"
#include "textio/deriv_records.h"

namespace programs {

void run_study(const sigset_t& defaults) {
  const int32_t ncamp = ask_sample_count();
  // The tables (20 KB) in static storage, made there directly: a stack may be smaller.
  static const study::campioni c = study::compute_tables(ncamp);
  const study::max_error m = study::find_max_error(c);
  report_max_error(m, c.dx);
  save_tables(c);
  show_plots(defaults);
}

int32_t ask_sample_count() {
  // Out of range on purpose, so that the question is always asked at least once. A
  // refused value brings no message: the question is simply asked again.
  int32_t ncamp = study::maxcamp + 1;
  posix::OutStream console = posix::console_output();
  while (ncamp < 1 || ncamp > study::maxcamp) {
    posix::write_record(console, {textio::prompt_item});
    if (std::optional<int32_t> answer = posix::read_integer()) ncamp = *answer;
  }
  return ncamp;
}

void report_max_error(const study::max_error& m, float dx) {
  posix::OutStream console = posix::console_output();
  posix::write_record(console, textio::report_items(m, dx));
}

void save_tables(const study::campioni& c) {
  // The file is replaced, not appended to, so it always holds exactly this run.
  save::OutFile file;
  save::open_output(file, textio::result_file_name);
  for (int32_t k = 0; k <= c.ncamp; ++k) posix::write_record(file.out, textio::table_items(c, k));
  // The confirmation comes only after a complete, closed file, which is also what the
  // plot scripts then read.
  save::close_output(file);
  posix::OutStream console = posix::console_output();
  posix::write_record(console, {textio::saved_item});
}

void show_plots(const sigset_t& defaults) {
  pause_then_plot("Press Return per visualizzare il grafico", "deriv_plot.plt", defaults);
  pause_then_plot("Press Return per visualizzare il grafico dell'errore", "errore.plt", defaults);
}

}  // namespace programs
