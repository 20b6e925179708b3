// Benchmarks of the parts of a run that grow with the count: filling the tables, and
// rendering the records of deriv_data; and convergenza's sweep over every count, beside
// a plain C loop that does the same arithmetic.
#include <benchmark/benchmark.h>
#include <math.h>  // NOLINT(modernize-deprecated-headers): the plain C loop's own functions

#include <vector>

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

/// convergenza's sweep: the largest error at each of its 1060 counts, ten million samples.
void BM_convergence_sweep(benchmark::State& state) {
  const std::array<int32_t, study::ncounts> counts = study::convergence_counts();
  for (auto _ : state) {
    for (int32_t n : counts) benchmark::DoNotOptimize(study::scan_max_error(n));
  }
}
BENCHMARK(BM_convergence_sweep)->Unit(benchmark::kMillisecond);

/// The largest error at n intervals as a plain C loop, with the same arithmetic as
/// scan_max_error written out: the yardstick for its speed. Kept out of line, as a C
/// function of its own would be; inlined into the benchmark loop it runs twice as
/// slowly here, for reasons of code layout rather than of arithmetic.
[[gnu::noinline]] study::max_error plain_max_error(int n) {
  typedef long double wide;
  const float dx = (float)((wide)study::pig / n);
  float x0 = 0;
  float f0 = sinf(x0);
  float d1 = 0;
  float d2 = 0;
  float emax = 0;
  int kmax = 0;
  for (int k = 0; k < n; ++k) {
    const float x1 = (float)((wide)(k + 1) * dx);
    const float f1 = sinf(x1);
    const float d = (float)(((wide)f1 - f0) / dx);
    const float e = (float)fabsl((wide)d - cosf(x0));
    if (k == 0 || e > emax) {
      emax = e;
      kmax = k;
    }
    d2 = d1;
    d1 = d;
    x0 = x1;
    f0 = f1;
  }
  const float last = n == 1 ? d1 : (float)((wide)d1 + d1 - d2);
  const float e = (float)fabsl((wide)last - cosf(x0));
  if (e > emax) {
    emax = e;
    kmax = n;
  }
  return {emax, kmax};
}

/// The plain C loop over the same 1060 counts.
void BM_plain_sweep(benchmark::State& state) {
  const std::array<int32_t, study::ncounts> counts = study::convergence_counts();
  for (auto _ : state) {
    for (int32_t n : counts) benchmark::DoNotOptimize(plain_max_error(n));
  }
}
BENCHMARK(BM_plain_sweep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
