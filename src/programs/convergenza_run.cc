#include "programs/convergenza_run.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "posix/output.h"
#include "posix/pool.h"
#include "programs/plot_step.h"
#include "save/out_file.h"
#include "study/minima.h"
#include "study/sweep.h"
#include "textio/sweep_records.h"

namespace programs {

using study::count_errors;
using study::ncounts;

int sweep_threads() {
  int threads = posix::allowed_cpus();
  if (const char* hook = std::getenv("CONVERGENZA_THREADS")) {
    const char* end = hook + std::strlen(hook);
    int asked = 0;
    if (auto [p, ec] = std::from_chars(hook, end, asked);
        ec == std::errc() && p == end && asked > 0)
      threads = asked;
  }
  return threads;
}

void sweep_pieces(const study::sweep_plan& plan, int threads, count_errors* parts,
                  std::array<count_errors, ncounts>& results) {
  // The pieces from the last down: the long counts first, the short ones to even out
  // the end. Each piece has its own place, so the bytes do not depend on who computed
  // what.
  const int pieces = plan.first.back();
  auto one = [&](int i) { parts[pieces - 1 - i] = study::sweep_piece(plan, pieces - 1 - i); };
  posix::run_parallel(pieces, threads, one);
  for (int i = 0; i < ncounts; ++i) results[i] = study::gather(plan, parts, i);
}

void run_convergence(const sigset_t& defaults) {
  // The whole sweep first: the file is opened only when its table is ready, so that
  // its temporary file lives for the writing alone. The results are static, not on the
  // stack, which a small limit (ulimit -s) keeps short.
  static const study::sweep_plan plan = study::plan_sweep(study::piece_samples);
  static std::array<count_errors, study::max_pieces> parts;
  static std::array<count_errors, ncounts> results;
  const std::array<int32_t, ncounts>& counts = plan.counts;
  sweep_pieces(plan, sweep_threads(), parts.data(), results);

  study::minima least;
  save::OutFile file;
  save::open_output(file, textio::sweep_file_name);
  for (int i = 0; i < ncounts; ++i) {
    posix::write_record(file.out, textio::sweep_items(counts[i], results[i]));
    least.take(counts[i], results[i]);
  }
  save::close_output(file);

  // Only a complete, closed file is confirmed, and its minima shown.
  posix::OutStream console = posix::console_output();
  for (const textio::console_line& line : textio::minimum_lines(least, counts.back()))
    posix::write_record(console, line.view());
  posix::write_record(console,
                      {textio::text_item("I dati sono stati salvati nel file convergenza_data")});
  pause_then_plot("Press Return per visualizzare il grafico della convergenza", "convergenza.plt",
                  defaults);
}

}  // namespace programs
