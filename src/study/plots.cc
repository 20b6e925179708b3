#include "study/plots.h"

#include <cstdlib>

#include "textio/reader.h"
#include "textio/records.h"

namespace study {

void show_plots() {
  textio::OutStream console = textio::console_output();
  textio::write_record(console, {textio::text_item("Press Return per visualizzare il grafico")});
  textio::skip_line();
  // -p keeps the window open after gnuplot ends, so the run goes on while it stays.
  run_command("gnuplot -p deriv_plot.plt");
  textio::write_record(console,
                       {textio::text_item("Press Return per visualizzare il grafico dell'errore")});
  textio::skip_line();
  run_command("gnuplot -p errore.plt");
}

void run_command(const char* line) {
  // What the command prints goes to the same console: ours must be out first.
  textio::flush_console();
  // A missing gnuplot or a faulty script is reported by the command itself; the run
  // goes on regardless.
  [[maybe_unused]] int status = std::system(line);
}

}  // namespace study
