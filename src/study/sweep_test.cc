#include "study/sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <vector>

#include "testkit/digest.h"
#include "testkit/exact.h"

namespace study {
namespace {

using testkit::all_bits;
using testkit::bits;
using testkit::digest_of;
namespace exact = testkit::exact;

/// The single-precision results at n intervals with every value worked out exactly on
/// the stored operands and rounded once, from tables of their own.
struct exact_single {
  max_error deriv;
  largest<float> forward;
  largest<float> central;
};

exact_single exact_methods(int32_t n) {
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
  exact_single r = {{0, -1}, {0, -1}, {0, -1}};
  for (int32_t k = 0; k <= n; ++k) {
    const float err = exact::abs_error(dfnum[k], dfex[k]);
    if (r.deriv.kmax < 0 || err > r.deriv.errmax) r.deriv = {err, k};
    if (k < n && (r.forward.kmax < 0 || err > r.forward.errmax)) r.forward = {err, k};
  }
  for (int32_t k = 1; k < n; ++k) {
    const float err = exact::abs_error(exact::central_difference(f[k - 1], f[k + 1], dx), dfex[k]);
    if (r.central.kmax < 0 || err > r.central.errmax) r.central = {err, k};
  }
  return r;
}

TEST(Sweep, AgreesWithDerivAtEveryCount) {
  for (int32_t n = 1; n <= maxcamp; ++n) {
    const campioni c = compute_tables(n);
    const max_error want = find_max_error(c);
    const count_errors got = sweep_count(n);
    ASSERT_EQ(bits(want.errmax), bits(got.deriv.errmax)) << n;
    ASSERT_EQ(want.kmax, got.deriv.kmax) << n;
    ASSERT_EQ(bits(want.errmax), bits(scan_max_error(n).errmax)) << n;
    // The forward differences alone: deriv's table without its extrapolated last line.
    const float* first = c.err.data();
    const float* const largest_forward =
        std::max_element(first, first + n);  // the first of equal ones
    ASSERT_EQ(bits(*largest_forward), bits(got.forward_single.errmax)) << n;
    ASSERT_EQ(largest_forward - first, got.forward_single.kmax) << n;
  }
}

TEST(Sweep, SinglePrecisionWorkedOutExactly) {
  for (int32_t n : {3, 4, 10, 1122, 4467, 1000000}) {
    const exact_single want = exact_methods(n);
    const count_errors got = sweep_count(n);
    EXPECT_EQ(bits(want.deriv.errmax), bits(got.deriv.errmax)) << n;
    EXPECT_EQ(want.deriv.kmax, got.deriv.kmax) << n;
    EXPECT_EQ(bits(want.forward.errmax), bits(got.forward_single.errmax)) << n;
    EXPECT_EQ(want.forward.kmax, got.forward_single.kmax) << n;
    EXPECT_EQ(bits(want.central.errmax), bits(got.central_single.errmax)) << n;
    EXPECT_EQ(want.central.kmax, got.central_single.kmax) << n;
  }
}

TEST(Sweep, TheSameResultsHoweverACountIsCut) {
  // A count's spans merged in ascending k, against the whole count: spans of one sample,
  // spans that end inside a block, on its edge, a sample past it, and a last span of one
  // sample, whose extrapolation needs the two samples before it.
  const std::pair<int32_t, std::vector<int32_t>> cases[] = {
      {1, {1}},
      {2, {1}},
      {3, {1, 2}},
      {4, {1, 3}},
      {257, {1, 2, 128, 255, 256}},
      {1000, {3, 7, 256, 333, 999}},
      {1000000, {65536, 99999, 999999}},
  };
  for (const auto& [n, splits] : cases) {
    const auto whole = all_bits(sweep_count(n));
    for (int32_t split : splits) {
      count_errors r = sweep_span(n, 0, std::min(split, n));
      for (int32_t k0 = split; k0 < n; k0 += split)
        merge(r, sweep_span(n, k0, std::min(k0 + split, n)));
      EXPECT_EQ(whole, all_bits(r)) << n << " intervals cut every " << split;
    }
  }
}

TEST(Sweep, ThePlanCutsOnlyTheCountsAboveASplit) {
  const sweep_plan plan = plan_sweep(piece_samples);
  int32_t pieces = 0;
  for (int i = 0; i < ncounts; ++i) {
    const int32_t n = plan.counts[i];
    ASSERT_EQ(pieces, plan.first[i]) << n;
    pieces += n <= piece_samples ? 1 : (n + piece_samples - 1) / piece_samples;
  }
  EXPECT_EQ(pieces, plan.first[ncounts]);
  EXPECT_LE(pieces, max_pieces);
  // A million intervals: fifteen whole pieces and one of the 16,960 samples left.
  EXPECT_EQ(16, plan.first[ncounts] - plan.first[ncounts - 1]);
}

TEST(Sweep, TheCentralDifferenceNeedsTwoInnerSamples) {
  for (int32_t n : {1, 2}) {
    const count_errors r = sweep_count(n);
    EXPECT_TRUE(std::isnan(r.central_single.errmax)) << n;
    EXPECT_EQ(-1, r.central_single.kmax) << n;
    EXPECT_TRUE(std::isnan(r.central_double.errmax)) << n;
    EXPECT_EQ(-1, r.central_double.kmax) << n;
  }
  const count_errors three = sweep_count(3);
  EXPECT_EQ(1, three.central_single.kmax);
  EXPECT_EQ(1, three.central_double.kmax);
}

TEST(Sweep, SameBitsOnEveryMachine) {
  // The single- and double-precision sines and cosines at every sample of deriv's counts,
  // each in a loop of its own (of one argument, the compiler would fetch both with one
  // call to sincos, which may round otherwise). They come from the math library.
  const uint64_t library = digest_of([](auto add) {
    for (int32_t n = 1; n <= maxcamp; ++n) {
      const float dx = step(n);
      for (int32_t k = 0; k <= n; ++k) add(std::sin(abscissa(k, dx)));
      for (int32_t k = 0; k <= n; ++k) add(std::cos(abscissa(k, dx)));
      const double h = step_double(n);
      for (int32_t k = 0; k <= n; ++k) add(std::sin(k * h));
      for (int32_t k = 0; k <= n; ++k) add(std::cos(k * h));
    }
  });
  // Every result of the four methods and of deriv's rule at those counts.
  const uint64_t results = digest_of([](auto add) {
    for (int32_t n = 1; n <= maxcamp; ++n) {
      std::apply([&add](auto... v) { (add(v), ...); }, all_bits(sweep_count(n)));
    }
  });
  // Both were taken with glibc, whose double sine and cosine on x86-64 round 664 of
  // these values otherwise without FMA than with it, though no result changes; with
  // another library's the results may differ by right.
  const uint64_t glibc[] = {0x65a86f4b67238db7u, 0x9e905210886fde2du};  // FMA, none
  if (std::find(std::begin(glibc), std::end(glibc), library) == std::end(glibc)) {
    GTEST_SKIP() << "the digest of the sweep is not checked: this math library's sine and "
                    "cosine differ from glibc's (their digest is 0x"
                 << std::hex << library << ")";
  }
  EXPECT_EQ(0xaea37101ae128e08u, results);
}

TEST(Sweep, UlpAbove) {
  const std::pair<float, float> cases[] = {
      {0.0f, 0x1p-149f}, {0x1p-149f, 0x1p-149f}, {0.5f, 0x1p-24f},
      {0.75f, 0x1p-24f}, {1.0f, 0x1p-23f},       {0x1.fffffep0f, 0x1p-23f},
      {2.0f, 0x1p-22f},  {pig, ulp_pi<float>},   {pig / 1000, 0x1p-32f},
  };
  for (auto [x, ulp] : cases) EXPECT_EQ(ulp, ulp_above(x)) << x;
}

TEST(Sweep, RoundingBoundHoldsAtEveryCount) {
  // At every sample but the last, the error of the forward difference lies within the
  // rounding bound of the error that exact arithmetic on the same abscissae would give,
  // (sin(x + h) - sin x) / h - cos x in long double; the bound leaves out the roundings
  // of the quotient and of the cosine, u of each at most.
  for (int32_t n = 1; n <= maxcamp; ++n) {
    const campioni c = compute_tables(n);
    float widest = 0;
    for (int32_t k = 0; k < n; ++k) {
      const long double x = c.x[k];
      const long double h = c.dx;
      const long double truncation = (std::sin(x + h) - std::sin(x)) / h - std::cos(x);
      const long double deviation = std::fabs(c.err[k] - std::fabs(truncation));
      const float bound = rounding_bound(c, k);
      const long double left_out =
          static_cast<long double>(unit_roundoff) * (std::fabs(c.dfnum[k]) + std::fabs(c.dfex[k]));
      ASSERT_LE(deviation, bound + left_out) << n << " intervals, k = " << k;
      widest = std::max(widest, bound);
    }
    // The samples' rounding alone, 2u/h at the crest, is a floor of the widest bound.
    ASSERT_GE(widest, 2 * unit_roundoff / c.dx * 0.99f) << n;
    EXPECT_TRUE(std::isnan(rounding_bound(c, n))) << n;
    EXPECT_TRUE(std::isnan(rounding_bound(c, -1))) << n;
  }
}

TEST(Sweep, RoundingBoundAtAThousandIntervals) {
  // The two roundings at 1000 intervals, worked out by hand: at the crest, k = 500, the
  // samples' 2u/h, the cosine there nearly 0; past x = 2, where ulp(x) = 2^-22, near
  // pi, the abscissae's ulp(x)/h beside the samples' small sines.
  const campioni c = compute_tables(1000);
  const double h = c.dx;
  const double u = unit_roundoff;
  const double crest = rounding_bound(c, 500);
  EXPECT_NEAR(2 * u / h, crest, 0.01 * crest);
  const int32_t k = 990;
  const double near_pi =
      u * (std::fabs(c.f[k]) + std::fabs(c.f[k + 1])) / h + 0x1p-22 * std::fabs(c.dfex[k]) / h;
  EXPECT_NEAR(near_pi, rounding_bound(c, k), 1e-6 * near_pi);
  EXPECT_GT(rounding_bound(c, k), 1.9 * crest);
}

TEST(Sweep, TwentyCountsADecadeBeyondDeriv) {
  const std::array<int32_t, ncounts> counts = convergence_counts();
  for (int32_t n = 1; n <= maxcamp; ++n) ASSERT_EQ(n, counts[n - 1]);
  // round(1000 · 10^(i/20)) for i = 1, 2, 3, 20, 59, 60.
  const std::pair<int, int32_t> beyond[] = {{1, 1122},   {2, 1259},    {3, 1413},
                                            {20, 10000}, {59, 891251}, {60, 1000000}};
  for (auto [i, n] : beyond) EXPECT_EQ(n, counts[maxcamp + i - 1]) << i;
}

}  // namespace
}  // namespace study
