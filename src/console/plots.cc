#include "console/plots.h"

#include "console/command.h"
#include "console/output.h"
#include "console/reader.h"

namespace study {

void show_plots(const sigset_t& defaults) {
  textio::OutStream console = textio::console_output();
  textio::write_record(console, {textio::text_item("Press Return per visualizzare il grafico")});
  textio::skip_line();
  // -p keeps the window open after gnuplot ends, so the run goes on while it stays.
  run_command("gnuplot -p deriv_plot.plt", defaults);
  textio::write_record(console,
                       {textio::text_item("Press Return per visualizzare il grafico dell'errore")});
  textio::skip_line();
  run_command("gnuplot -p errore.plt", defaults);
}

}  // namespace study
