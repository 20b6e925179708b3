#include "study/convergence.h"

#include <cmath>

#include "study/command.h"
#include "textio/output.h"
#include "textio/reader.h"

namespace study {

using textio::int_item;
using textio::real_item;
using textio::text_item;

std::array<int32_t, ncounts> convergence_counts() {
  std::array<int32_t, ncounts> counts{};
  for (int32_t n = 1; n <= maxcamp; ++n) counts[n - 1] = n;
  for (int i = 1; i <= ncounts - maxcamp; ++i)
    counts[maxcamp + i - 1] = static_cast<int32_t>(std::lround(1000 * std::pow(10.0, i / 20.0)));
  return counts;
}

max_error scan_max_error(int32_t ncamp) {
  // The samples of compute_tables, in one pass: the sine one sample ahead, so that each
  // forward difference is known when its sample's cosine is, and the last two
  // differences for the extrapolation at the end.
  const float dx = step(ncamp);
  float x0 = abscissa(0, dx);
  float f0 = std::sin(x0);
  float d1 = 0;
  float d2 = 0;
  max_error m = {0, 0};
  for (int32_t k = 0; k < ncamp; ++k) {
    const float x1 = abscissa(k + 1, dx);
    const float f1 = std::sin(x1);
    const float d = forward_difference(f0, f1, dx);
    const float e = abs_error(d, std::cos(x0));
    if (k == 0 || e > m.errmax) m = {e, k};
    d2 = d1;
    d1 = d;
    x0 = x1;
    f0 = f1;
  }
  const float e = abs_error(extrapolate(ncamp, d1, d2), std::cos(x0));
  if (e > m.errmax) m = {e, ncamp};
  return m;
}

void run_convergence(const sigset_t& defaults) {
  // The whole sweep first: the file is opened only when its table is ready, so that
  // its temporary file lives for the writing alone.
  const std::array<int32_t, ncounts> counts = convergence_counts();
  std::array<max_error, ncounts> errors{};
  for (int i = 0; i < ncounts; ++i) errors[i] = scan_max_error(counts[i]);

  int32_t nmin = 0;
  float hmin = 0;
  float errmin = 0;
  // Columns: n, h, the largest error, its k and x, the truncation estimate h/2 and the
  // rounding estimate 2u/h.
  static textio::OutFile file;
  textio::open_output(file, "convergenza_data");
  for (int i = 0; i < ncounts; ++i) {
    const int32_t n = counts[i];
    const float h = step(n);
    const max_error m = errors[i];
    textio::write_record(file.out, {int_item(n), real_item(h), real_item(m.errmax),
                                    int_item(m.kmax), real_item(abscissa(m.kmax, h)),
                                    real_item(h / 2), real_item(2 * unit_roundoff / h)});
    if (nmin == 0 || m.errmax < errmin) {
      nmin = n;
      hmin = h;
      errmin = m.errmax;
    }
  }
  textio::close_output(file);

  textio::OutStream console = textio::console_output();
  textio::write_record(
      console, {text_item("Minimo dell'errore massimo: "), real_item(errmin), text_item(" con n= "),
                int_item(nmin), text_item(" e h= "), real_item(hmin)});
  textio::write_record(console, {text_item("I dati sono stati salvati nel file convergenza_data")});
  textio::write_record(console,
                       {text_item("Press Return per visualizzare il grafico della convergenza")});
  textio::skip_line();
  run_command("gnuplot -p convergenza.plt", defaults);
}

}  // namespace study
