#include "console/sweep_run.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "console/command.h"
#include "console/output.h"
#include "console/pool.h"
#include "console/reader.h"
#include "core/sweep.h"
#include "core/sweep_records.h"

namespace study {

int sweep_threads() {
  int threads = allowed_cpus();
  if (const char* hook = std::getenv("CONVERGENZA_THREADS")) {
    const char* end = hook + std::strlen(hook);
    int asked = 0;
    if (auto [p, ec] = std::from_chars(hook, end, asked);
        ec == std::errc() && p == end && asked > 0)
      threads = asked;
  }
  return threads;
}

void run_convergence(const sigset_t& defaults) {
  // The whole sweep first: the file is opened only when its table is ready, so that
  // its temporary file lives for the writing alone. The results are static, not on the
  // stack, which a small limit (ulimit -s) keeps short.
  static const std::array<int32_t, ncounts> counts = convergence_counts();
  static std::array<count_errors, ncounts> results;
  // The counts from the last down: the long ones first, the short ones to even out the
  // end. Each result has its own place, so the bytes do not depend on who computed what.
  auto one = [](int i) { results[ncounts - 1 - i] = sweep_count(counts[ncounts - 1 - i]); };
  run_parallel(ncounts, sweep_threads(), one);

  minima least;
  textio::OutFile file;
  textio::open_output(file, sweep_file_name);
  for (int i = 0; i < ncounts; ++i) {
    textio::write_record(file.out, sweep_items(counts[i], results[i]));
    least.take(counts[i], results[i]);
  }
  textio::close_output(file);

  // Only a complete, closed file is confirmed, and its minima shown.
  textio::OutStream console = textio::console_output();
  for (const console_line& line : minimum_lines(least, counts.back()))
    textio::write_record(console, line.view());
  textio::write_record(console,
                       {textio::text_item("I dati sono stati salvati nel file convergenza_data")});
  textio::write_record(
      console, {textio::text_item("Press Return per visualizzare il grafico della convergenza")});
  textio::skip_line();
  run_command("gnuplot -p convergenza.plt", defaults);
}

}  // namespace study
