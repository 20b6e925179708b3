#include "console/sweep_run.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "console/command.h"
#include "console/output.h"
#include "console/reader.h"
#include "core/sweep.h"

namespace study {
namespace {

using textio::double_item;
using textio::int_item;
using textio::Item;
using textio::real_item;
using textio::text_item;

/// The smallest of the largest errors of one method over the counts: the first of equal
/// ones, and counts without a largest error passed over.
template <typename Real>
struct minimum {
  Real errmin = 0;
  int32_t n = 0;
  Real h = 0;

  void take(const largest<Real>& m, int32_t count, Real step) {
    if (m.kmax >= 0 && (n == 0 || m.errmax < errmin)) *this = {m.errmax, count, step};
  }
};

/// A number of either precision as an item, with the shortest digits of its own format.
Item number_item(float v) { return real_item(v); }
Item number_item(double v) { return double_item(v); }

/// The four items of one method in a line of the file: its largest error and k, and its
/// model's truncation and rounding terms.
template <typename Real>
void put_method(Item* out, const largest<Real>& m, Real truncation, Real rounding) {
  out[0] = number_item(m.errmax);
  out[1] = int_item(m.kmax);
  out[2] = number_item(truncation);
  out[3] = number_item(rounding);
}

/// Writes one console line: the smallest largest error of the method named by label.
template <typename Real>
void report_minimum(textio::OutStream& console, std::string_view label, const minimum<Real>& m) {
  textio::write_record(console, {text_item(label), number_item(m.errmin), text_item(" con n= "),
                                 int_item(m.n), text_item(" e h= "), number_item(m.h)});
}

}  // namespace

int sweep_threads() {
  if (const char* hook = std::getenv("CONVERGENZA_THREADS")) {
    int threads = 0;
    const char* end = hook + std::strlen(hook);
    if (auto [p, ec] = std::from_chars(hook, end, threads);
        ec == std::errc() && p == end && threads > 0)
      return threads;
  }
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void run_convergence(const sigset_t& defaults) {
  // The whole sweep first: the file is opened only when its table is ready, so that
  // its temporary file lives for the writing alone.
  const std::array<int32_t, ncounts> counts = convergence_counts();
  std::array<count_errors, ncounts> results;
  sweep(counts, results, sweep_threads());

  minimum<float> forward_single;
  minimum<float> central_single;
  minimum<double> forward_double;
  minimum<double> central_double;
  textio::OutFile file;
  textio::open_output(file, sweep_file_name);
  for (int i = 0; i < ncounts; ++i) {
    const int32_t n = counts[i];
    const count_errors& r = results[i];
    const float h = step(n);
    const double hd = step_double(n);
    const model<float> ms = model_single(h);
    const model<double> md = model_double(hd);
    // Columns 1 ... 7: n, h, deriv's largest error with its k and x, h/2 and 2u/h; then
    // for each method its largest error and k, and its model's two terms.
    Item items[7 + 4 * 4] = {int_item(n),
                             real_item(h),
                             real_item(r.deriv.errmax),
                             int_item(r.deriv.kmax),
                             real_item(abscissa(r.deriv.kmax, h)),
                             real_item(h / 2),
                             real_item(2 * unit_roundoff / h)};
    put_method(items + 7, r.forward_single, ms.forward_truncation, ms.forward_rounding);
    put_method(items + 11, r.central_single, ms.central_truncation, ms.central_rounding);
    put_method(items + 15, r.forward_double, md.forward_truncation, md.forward_rounding);
    put_method(items + 19, r.central_double, md.central_truncation, md.central_rounding);
    textio::write_record(file.out, items);
    forward_single.take(r.forward_single, n, h);
    central_single.take(r.central_single, n, h);
    forward_double.take(r.forward_double, n, hd);
    central_double.take(r.central_double, n, hd);
  }
  textio::close_output(file);

  // Only a complete, closed file is confirmed, and its minima shown.
  textio::OutStream console = textio::console_output();
  report_minimum(console, "Minimo dell'errore massimo, differenza in avanti, precisione singola: ",
                 forward_single);
  report_minimum(console, "Minimo dell'errore massimo, differenza centrale, precisione singola: ",
                 central_single);
  report_minimum(console, "Minimo dell'errore massimo, differenza in avanti, precisione doppia: ",
                 forward_double);
  report_minimum(console, "Minimo dell'errore massimo, differenza centrale, precisione doppia: ",
                 central_double);
  textio::write_record(console, {text_item("I dati sono stati salvati nel file convergenza_data")});
  textio::write_record(console,
                       {text_item("Press Return per visualizzare il grafico della convergenza")});
  textio::skip_line();
  run_command("gnuplot -p convergenza.plt", defaults);
}

}  // namespace study
