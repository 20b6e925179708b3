// Benchmarks of the two parts of a run that grow with the count: filling the tables,
// and rendering the records of deriv_data.
#include <benchmark/benchmark.h>

#include <vector>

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

}  // namespace

BENCHMARK_MAIN();
