// Benchmarks of the parts of a run that grow with the count: filling the tables, and
// rendering the records of deriv_data; and convergenza's sweep over every count, on one
// thread and on all cores, beside a plain C loop that does the same arithmetic. The
// whole convergenza against its math library's calls alone: bench/convergenza_limit.py.
#include <benchmark/benchmark.h>
#include <math.h>  // NOLINT(modernize-deprecated-headers): the plain C loop's own functions

#include <vector>

#include "posix/pool.h"
#include "programs/convergenza_run.h"
#include "study/sweep.h"
#include "study/tables.h"
#include "textio/records.h"

namespace {

/// compute_tables at the largest count: 1001 samples, five tables.
void BM_compute_tables(benchmark::State& state) {
  for (auto _ : state) {
    study::campioni c = study::compute_tables(study::maxcamp);
    benchmark::DoNotOptimize(c);
  }
  state.SetItemsProcessed(state.iterations() * (study::maxcamp + 1));
}
BENCHMARK(BM_compute_tables);

/// The 1001 records of deriv_data at the largest count, rendered into memory.
void BM_render_deriv_data(benchmark::State& state) {
  const study::campioni c = study::compute_tables(study::maxcamp);
  std::vector<char> buffer(size_t{study::maxcamp + 1} * 128);
  for (auto _ : state) {
    char* out = buffer.data();
    for (int32_t k = 0; k <= c.ncamp; ++k) {
      const textio::Item items[] = {textio::int_item(k),           textio::real_item(c.x[k]),
                                    textio::real_item(c.f[k]),     textio::real_item(c.dfex[k]),
                                    textio::real_item(c.dfnum[k]), textio::real_item(c.err[k])};
      out = textio::render_record(items, out);
    }
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * (study::maxcamp + 1));
}
BENCHMARK(BM_render_deriv_data);

/// convergenza's sweep over its 1060 counts, the four methods and deriv's rule at each,
/// the counts above study::piece_samples cut into pieces as convergenza cuts them, on the
/// number of threads the argument gives (0: one per CPU the process may use).
void BM_sweep(benchmark::State& state) {
  const int threads =
      state.range(0) == 0 ? posix::allowed_cpus() : static_cast<int>(state.range(0));
  const study::sweep_plan plan = study::plan_sweep(study::piece_samples);
  std::vector<study::count_errors> parts(plan.first.back());
  std::array<study::count_errors, study::ncounts> results;
  for (auto _ : state) {
    programs::sweep_pieces(plan, threads, parts.data(), results);
    benchmark::DoNotOptimize(results);
  }
  state.counters["threads"] = threads;
}
BENCHMARK(BM_sweep)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

/// One count of the sweep as a plain C loop, with the same arithmetic as sweep_count
/// written out: the yardstick for its speed. Kept out of line, as a C function of its own
/// would be.
[[gnu::noinline]] void plain_count(int n, float* out, double* outd) {
  typedef study::wide wide;  // the program's evaluation format
  const float dx = (float)((wide)study::pig / n);
  float fm = 0;
  float x0 = 0;
  float f0 = sinf(x0);
  float d1 = 0;
  float d2 = 0;
  float efw = 0;
  float ece = 0;
  int kfw = -1;
  int kce = -1;
  for (int k = 0; k < n; ++k) {
    const float x1 = (float)((wide)(k + 1) * dx);
    const float f1 = sinf(x1);
    const float c0 = cosf(x0);
    const float d = (float)(((wide)f1 - f0) / dx);
    const float e = (float)fabs((wide)d - c0);
    if (kfw < 0 || e > efw) efw = e, kfw = k;
    if (k > 0) {
      const float c = (float)(((wide)f1 - fm) / (2 * (wide)dx));
      const float ec = (float)fabs((wide)c - c0);
      if (kce < 0 || ec > ece) ece = ec, kce = k;
    }
    d2 = d1, d1 = d, fm = f0, x0 = x1, f0 = f1;
  }
  const float last = n == 1 ? d1 : (float)((wide)d1 + d1 - d2);
  const float el = (float)fabs((wide)last - cosf(x0));
  out[0] = el > efw ? el : efw;
  out[1] = efw;
  out[2] = ece;
  const double h = M_PI / n;
  double gm = 0;
  double y0 = 0;
  double g0 = sin(y0);
  double dfw = 0;
  double dce = 0;
  for (int k = 0; k < n; ++k) {
    const double y1 = (k + 1) * h;
    const double g1 = sin(y1);
    const double c0 = cos(y0);
    const double e = fabs((g1 - g0) / h - c0);
    if (k == 0 || e > dfw) dfw = e;
    if (k > 0) {
      const double ec = fabs((g1 - gm) / (2 * h) - c0);
      if (k == 1 || ec > dce) dce = ec;
    }
    gm = g0, y0 = y1, g0 = g1;
  }
  outd[0] = dfw;
  outd[1] = dce;
}

/// The plain C loop over the same 1060 counts, on one thread.
void BM_plain_sweep(benchmark::State& state) {
  const std::array<int32_t, study::ncounts> counts = study::convergence_counts();
  float out[3];
  double outd[2];
  for (auto _ : state) {
    for (int32_t n : counts) {
      plain_count(n, out, outd);
      benchmark::DoNotOptimize(out);
      benchmark::DoNotOptimize(outd);
    }
  }
}
BENCHMARK(BM_plain_sweep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
