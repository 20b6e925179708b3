#include "study/convergence.h"

#include <gtest/gtest.h>

#include <vector>

#include "study/exact.h"

namespace study {
namespace {

/// The largest error at n intervals with every value worked out exactly on the stored
/// operands and rounded once, from tables of their own.
max_error exact_max_error(int32_t n) {
  const float dx = exact::step(n);
  std::vector<float> f(n + 1);
  std::vector<float> dfex(n + 1);
  std::vector<float> dfnum(n + 1);
  // The sine and the cosine in loops of their own, as the program takes them: of the
  // same argument, the compiler would fetch both with one call to sincosf, which another
  // math library may round otherwise.
  for (int32_t k = 0; k <= n; ++k) f[k] = std::sin(exact::abscissa(k, dx));
  for (int32_t k = 0; k <= n; ++k) dfex[k] = std::cos(exact::abscissa(k, dx));
  for (int32_t k = 0; k < n; ++k) dfnum[k] = exact::forward_difference(f[k], f[k + 1], dx);
  dfnum[n] = exact::extrapolate(dfnum[n - 1], dfnum[n - 2]);
  max_error m = {0, -1};
  for (int32_t k = 0; k <= n; ++k) {
    const float err = exact::abs_error(dfnum[k], dfex[k]);
    if (m.kmax < 0 || err > m.errmax) m = {err, k};
  }
  return m;
}

TEST(Convergence, AgreesWithDerivAtEveryCount) {
  for (int32_t n = 1; n <= maxcamp; ++n) {
    const max_error want = find_max_error(compute_tables(n));
    const max_error got = scan_max_error(n);
    ASSERT_EQ(bits(want.errmax), bits(got.errmax)) << n;
    ASSERT_EQ(want.kmax, got.kmax) << n;
  }
}

TEST(Convergence, WorkedOutExactlyBeyondDeriv) {
  for (int32_t n : {1122, 4467, 1000000}) {
    const max_error want = exact_max_error(n);
    const max_error got = scan_max_error(n);
    EXPECT_EQ(bits(want.errmax), bits(got.errmax)) << n;
    EXPECT_EQ(want.kmax, got.kmax) << n;
  }
}

TEST(Convergence, TwentyCountsADecadeBeyondDeriv) {
  const std::array<int32_t, ncounts> counts = convergence_counts();
  for (int32_t n = 1; n <= maxcamp; ++n) ASSERT_EQ(n, counts[n - 1]);
  // round(1000 · 10^(i/20)) for i = 1, 2, 3, 20, 59, 60.
  const std::pair<int, int32_t> beyond[] = {{1, 1122},   {2, 1259},    {3, 1413},
                                            {20, 10000}, {59, 891251}, {60, 1000000}};
  for (auto [i, n] : beyond) EXPECT_EQ(n, counts[maxcamp + i - 1]) << i;
}

}  // namespace
}  // namespace study
