#include "study/tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <ios>
#include <limits>
#include <numbers>
#include <vector>

#include "study/sine_cosine.h"
#include "study/sweep.h"
#include "testkit/digest.h"
#include "testkit/exact.h"

namespace study {
namespace {

using testkit::all_bits;
using testkit::bits;
using testkit::digest_of;
namespace exact = testkit::exact;

/// The same formulas with every operation rounded to single precision: the obvious
/// evaluation, which the tables must differ from exactly where the wider evaluation shows.
max_error all_single(int32_t n) {
  campioni c;
  c.ncamp = n;
  c.dx = pig / static_cast<float>(n);
  for (int32_t k = 0; k <= n; ++k) {
    c.x[k] = static_cast<float>(k) * c.dx;
    c.f[k] = std::sin(c.x[k]);
    c.dfex[k] = std::cos(c.x[k]);
  }
  for (int32_t k = 0; k < n; ++k) c.dfnum[k] = (c.f[k + 1] - c.f[k]) / c.dx;
  c.dfnum[n] = c.dfnum[n - 1] + c.dfnum[n - 1] - c.dfnum[n - 2];
  for (int32_t k = 0; k <= n; ++k) c.err[k] = std::fabs(c.dfnum[k] - c.dfex[k]);
  return find_max_error(c);
}

/// The digest of the library's single-precision sine and cosine at every sample point of
/// every count, the points computed here in plain single precision (a quotient and a
/// product of floats are correctly rounded). Each in a loop of its own, as the program
/// takes them: of the same argument, the compiler would fetch both with one call to
/// sincosf, which may round otherwise.
uint64_t single_library_digest() {
  return digest_of([](auto add) {
    for (float (*function)(float) : {sinf, cosf}) {
      for (int32_t n = 1; n <= maxcamp; ++n) {
        const float dx = pig / static_cast<float>(n);
        for (int32_t k = 0; k <= n; ++k) add(function(static_cast<float>(k) * dx));
      }
    }
  });
}

/// That digest with glibc's sinf and cosf (x86-64, with and without their FMA versions,
/// and aarch64).
constexpr uint64_t glibc_single_digest = 0xa08a2174ab44c497u;

/// Whether the samples are glibc's, on which the cases worked out by hand depend.
bool glibc_samples() {
  static const bool glibc = single_library_digest() == glibc_single_digest;
  return glibc;
}

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr double pi = std::numbers::pi;

TEST(Tables, TwoIntervals) {
  campioni c = compute_tables(2);
  EXPECT_EQ(pig / 2, c.dx);
  EXPECT_EQ(0.0f, c.x[0]);
  EXPECT_EQ(pig / 2, c.x[1]);
  EXPECT_EQ(pig, c.x[2]);
  EXPECT_EQ(0.0f, c.f[0]);
  EXPECT_EQ(1.0f, c.f[1]);
  EXPECT_FLOAT_EQ(-8.742278e-08f, c.f[2]);
  EXPECT_EQ(1.0f, c.dfex[0]);
  EXPECT_NEAR(0.0, c.dfex[1], 1e-7);
  EXPECT_EQ(-1.0f, c.dfex[2]);
  EXPECT_FLOAT_EQ(static_cast<float>(2 / pi), c.dfnum[0]);
  EXPECT_FLOAT_EQ(static_cast<float>(-2 / pi), c.dfnum[1]);
  EXPECT_FLOAT_EQ(static_cast<float>(-6 / pi), c.dfnum[2]);
  EXPECT_FLOAT_EQ(static_cast<float>(1 - 2 / pi), c.err[0]);
  EXPECT_FLOAT_EQ(static_cast<float>(2 / pi), c.err[1]);
  EXPECT_FLOAT_EQ(static_cast<float>(6 / pi - 1), c.err[2]);
  max_error m = find_max_error(c);
  EXPECT_EQ(2, m.kmax);
  EXPECT_EQ(c.err[2], m.errmax);
  EXPECT_EQ(pig, abscissa(m.kmax, c.dx));
}

TEST(Tables, SmallCountsWorkedOutByHand) {
  // Every entry at two and three intervals, worked out apart from the program in exact
  // rational arithmetic (Python's fractions) from the correctly rounded sine and cosine,
  // which glibc's agree with at these points. At count 3 the last error is the one that
  // an evaluation rounded to single precision at every step gets two units too low.
  struct Entry {
    int32_t n;
    int32_t k;
    float x, f, dfex, dfnum, err;
  } entries[] = {
      {2, 0, 0x0p+0f, 0x0p+0f, 0x1p+0f, 0x1.45f306p-1f, 0x1.7419f4p-2f},
      {2, 1, 0x1.921fb6p+0f, 0x1p+0f, -0x1.777a5cp-25f, -0x1.45f308p-1f, 0x1.45f306p-1f},
      {2, 2, 0x1.921fb6p+1f, -0x1.777a5cp-24f, -0x1p+0f, -0x1.e8ec8cp+0f, 0x1.d1d918p-1f},
      {3, 0, 0x0p+0f, 0x0p+0f, 0x1p+0f, 0x1.a76bacp-1f, 0x1.625150p-3f},
      {3, 1, 0x1.0c1524p+0f, 0x1.bb67b0p-1f, 0x1.fffffep-2f, -0x1.e8ec8ap-25f, 0x1p-1f},
      {3, 2, 0x1.0c1524p+1f, 0x1.bb67aep-1f, -0x1.000002p-1f, -0x1.a76baep-1f, 0x1.4ed758p-2f},
      {3, 3, 0x1.921fb6p+1f, -0x1.777a5cp-24f, -0x1p+0f, -0x1.a76baep+0f, 0x1.4ed75cp-1f},
  };
  for (const Entry& e : entries)
    ASSERT_EQ(bits(e.x), bits(compute_tables(e.n).x[e.k])) << "x, count " << e.n << ", k = " << e.k;
  // The sine and the cosine in loops of their own, as the program takes them: of the same
  // argument, the compiler would fetch both with one call to sincosf, and the guard would
  // check another function than the program calls.
  for (const Entry& e : entries) {
    if (std::sin(e.x) != e.f)
      GTEST_SKIP() << "the values are not checked: this math library's sine of " << e.x
                   << " is not the correctly rounded one";
  }
  for (const Entry& e : entries) {
    if (std::cos(e.x) != e.dfex)
      GTEST_SKIP() << "the values are not checked: this math library's cosine of " << e.x
                   << " is not the correctly rounded one";
  }
  for (const Entry& e : entries) {
    const campioni c = compute_tables(e.n);
    EXPECT_EQ(bits(e.f), bits(c.f[e.k])) << "f, count " << e.n << ", k = " << e.k;
    EXPECT_EQ(bits(e.dfex), bits(c.dfex[e.k])) << "dfex, count " << e.n << ", k = " << e.k;
    EXPECT_EQ(bits(e.dfnum), bits(c.dfnum[e.k])) << "dfnum, count " << e.n << ", k = " << e.k;
    EXPECT_EQ(bits(e.err), bits(c.err[e.k])) << "err, count " << e.n << ", k = " << e.k;
  }
  EXPECT_EQ(bits(0x1.0c1524p+0f), bits(compute_tables(3).dx));
}

TEST(Tables, TenIntervalsPeakAtTheCrest) {
  campioni c = compute_tables(10);
  max_error m = find_max_error(c);
  EXPECT_EQ(5, m.kmax);
  EXPECT_NEAR(c.dx / 2, m.errmax, 0.01 * c.dx);  // truncation error (h/2)|sin x| at pi/2
  EXPECT_FLOAT_EQ(static_cast<float>(pi / 2), abscissa(5, c.dx));
}

TEST(Tables, LastAbscissaAroundPig) {
  EXPECT_EQ(pig, compute_tables(1000).x[1000]);
  EXPECT_EQ(std::nextafter(pig, inf), compute_tables(11).x[11]);
  EXPECT_EQ(std::nextafter(pig, 0.0f), compute_tables(19).x[19]);
}

TEST(Tables, ThreeIntervalsShowTheExtendedEvaluation) {
  // Which way the rounding at count 3 falls depends on the samples.
  if (!glibc_samples()) GTEST_SKIP() << "this math library's sine and cosine differ from glibc's";
  max_error m = find_max_error(compute_tables(3));
  max_error single = all_single(3);
  EXPECT_EQ(3, m.kmax);
  EXPECT_EQ(3, single.kmax);
  EXPECT_EQ(std::nextafter(std::nextafter(single.errmax, inf), inf), m.errmax);
}

TEST(Tables, EveryCountIsExactInSinglePrecision) {
  // Every stored value is the formula evaluated exactly on the stored operands and
  // rounded once to single precision, at every count; the samples are the library's
  // sine and cosine of the stored abscissae. This holds whatever the evaluation format
  // and whatever the math library, so it is the check of the arithmetic everywhere.
  // Nothing here depends on which values the samples are.
  for (int32_t n = 1; n <= maxcamp; ++n) {
    campioni c = compute_tables(n);
    ASSERT_EQ(bits(exact::step(n)), bits(c.dx)) << n;
    for (int32_t k = 0; k <= n; ++k) {
      ASSERT_EQ(bits(exact::abscissa(k, c.dx)), bits(c.x[k])) << "x " << n << " " << k;
      ASSERT_EQ(bits(std::sin(c.x[k])), bits(c.f[k])) << "f " << n << " " << k;
      ASSERT_EQ(bits(std::cos(c.x[k])), bits(c.dfex[k])) << "dfex " << n << " " << k;
    }
    for (int32_t k = 0; k < n; ++k) {
      ASSERT_EQ(bits(exact::forward_difference(c.f[k], c.f[k + 1], c.dx)), bits(c.dfnum[k]))
          << "dfnum " << n << " " << k;
    }
    // The central differences of the same samples, as convergenza takes them.
    for (int32_t k = 1; k < n; ++k) {
      ASSERT_EQ(bits(exact::central_difference(c.f[k - 1], c.f[k + 1], c.dx)),
                bits(central_difference(c.f[k - 1], c.f[k + 1], c.dx)))
          << "central " << n << " " << k;
    }
    const float last = n == 1 ? c.dfnum[0] : exact::extrapolate(c.dfnum[n - 1], c.dfnum[n - 2]);
    ASSERT_EQ(bits(last), bits(c.dfnum[n])) << "dfnum " << n << " " << n;
    for (int32_t k = 0; k <= n; ++k) {
      ASSERT_EQ(bits(exact::abs_error(c.dfnum[k], c.dfex[k])), bits(c.err[k]))
          << "err " << n << " " << k;
    }
  }
}

#if defined(__x86_64__) || defined(__i386__)
/// The formulas as they were evaluated on x86 before double took the x87 format's place:
/// each operation rounded to 80 bits, the result to single precision.
namespace x87 {
using wide = long double;
static_assert(std::numeric_limits<wide>::digits == 64);
float step(int32_t n) { return static_cast<float>(static_cast<wide>(pig) / n); }
float abscissa(int32_t k, float dx) { return static_cast<float>(static_cast<wide>(k) * dx); }
float forward(float f0, float f1, float dx) {
  return static_cast<float>((static_cast<wide>(f1) - f0) / dx);
}
float central(float fm, float fp, float dx) {
  return static_cast<float>((static_cast<wide>(fp) - fm) / (2 * static_cast<wide>(dx)));
}
float extrapolate(float d1, float d2) {
  return static_cast<float>(static_cast<wide>(d1) + d1 - d2);
}
float abs_error(float d, float c) {
  return static_cast<float>(std::fabs(static_cast<wide>(d) - c));
}
}  // namespace x87

TEST(Tables, DoubleStoresTheBitsOfTheX87FormatAtEverySampleOfTheSweep) {
  // The proof that both store the exactly rounded value holds for every count; this is
  // the check of it on the samples that the programs actually take, all of the sweep's.
  std::vector<float> f;
  for (int32_t n : convergence_counts()) {
    const float dx = step(n);
    ASSERT_EQ(bits(x87::step(n)), bits(dx)) << n;
    f.resize(n + 1);
    float c_prev = 0;
    float d1 = 0;
    float d2 = 0;
    for (int32_t k = 0; k <= n; ++k) {
      const float x = abscissa(k, dx);
      ASSERT_EQ(bits(x87::abscissa(k, dx)), bits(x)) << n << " " << k;
      float c = 0;
      sine_cosine(x, f[k], c);
      if (k == 0) {
        c_prev = c;
        continue;
      }
      const float d = forward_difference(f[k - 1], f[k], dx);
      ASSERT_EQ(bits(x87::forward(f[k - 1], f[k], dx)), bits(d)) << n << " " << k;
      ASSERT_EQ(bits(x87::abs_error(d, c_prev)), bits(abs_error(d, c_prev))) << n << " " << k;
      if (k >= 2) {
        const float central = central_difference(f[k - 2], f[k], dx);
        ASSERT_EQ(bits(x87::central(f[k - 2], f[k], dx)), bits(central)) << n << " " << k;
        ASSERT_EQ(bits(x87::abs_error(central, c_prev)), bits(abs_error(central, c_prev)))
            << n << " " << k;
      }
      d2 = d1;
      d1 = d;
      c_prev = c;
    }
    if (n >= 2) {
      const float last = extrapolate(n, d1, d2);
      ASSERT_EQ(bits(x87::extrapolate(d1, d2)), bits(last)) << n;
      ASSERT_EQ(bits(x87::abs_error(last, c_prev)), bits(abs_error(last, c_prev))) << n;
    }
  }
}
#endif

TEST(Tables, LargestErrorAsInAllSingleButAtThree) {
  // With glibc's samples the largest error agrees with the all-single evaluation at every
  // count from 2 on but 3, and never lies at the first sample; with other samples the
  // roundings may fall otherwise, and only the exact check above holds.
  if (!glibc_samples()) GTEST_SKIP() << "this math library's sine and cosine differ from glibc's";
  for (int32_t n = 2; n <= maxcamp; ++n) {
    const max_error m = find_max_error(compute_tables(n));
    const max_error single = all_single(n);
    ASSERT_EQ(single.kmax, m.kmax) << n;
    if (n != 3) {
      ASSERT_EQ(single.errmax, m.errmax) << n;
    }
    ASSERT_NE(0, m.kmax) << n;
  }
}

TEST(Tables, SameBitsOnEveryMachine) {
  // Every entry of the five tables at every count: the numbers the program prints.
  const uint64_t tables = digest_of([](auto add) {
    for (int32_t n = 1; n <= maxcamp; ++n) {
      campioni c = compute_tables(n);
      for (const table* t : {&c.x, &c.f, &c.dfex, &c.dfnum, &c.err}) {
        for (int32_t k = 0; k <= n; ++k) add((*t)[k]);
      }
    }
  });
  // Taken with glibc. With another library's sine and cosine the tables differ by
  // right, and only the exact check above speaks for the arithmetic.
  if (!glibc_samples()) {
    GTEST_SKIP() << "the digest of the tables is not checked: this math library's sine and "
                    "cosine differ from glibc's (their digest is 0x"
                 << std::hex << single_library_digest() << ")";
  }
  EXPECT_EQ(0xc89fac905d7d4d93u, tables);
}

TEST(Tables, OneIntervalRepeatsItsOnlyDifference) {
  campioni c = compute_tables(1);
  EXPECT_EQ(pig, c.dx);
  EXPECT_EQ(c.dfnum[0], c.dfnum[1]);
  EXPECT_FLOAT_EQ(static_cast<float>(-8.742278e-08 / pi), c.dfnum[0]);
  // Both errors round to 1, so the tie goes to the first sample: k = 0, x = 0.
  max_error m = find_max_error(c);
  EXPECT_EQ(1.0f, m.errmax);
  EXPECT_EQ(0, m.kmax);
  EXPECT_EQ(0.0f, abscissa(m.kmax, c.dx));
}

TEST(Tables, TheFewestIntervalsSampleTheEndsAlone) {
  const campioni c = compute_tables(mincamp);
  EXPECT_EQ(mincamp, c.ncamp);
  EXPECT_EQ(0.0f, c.x[0]);
  EXPECT_EQ(pig, c.x[mincamp]);
}

TEST(Tables, MaximumSearch) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::array<float, 4> err;
    float errmax;
    int32_t kmax;
  } cases[] = {
      {{5, 1, 2, 3}, 5, 0},    // the first is the largest
      {{1, 4, 2, 4}, 4, 1},    // a tie keeps the earlier sample
      {{1, 2, nan, 3}, 3, 3},  // a NaN never replaces the running maximum
      {{1, nan, 0.5f, 0.25f}, 1, 0},
      {{nan, 4, 2, 5}, nan, 0},  // a NaN first stays: no error is larger than it
  };
  for (const Case& t : cases) {
    campioni c;
    c.ncamp = 3;
    std::copy(t.err.begin(), t.err.end(), c.err.begin());
    max_error m = find_max_error(c);
    EXPECT_EQ(bits(t.errmax), bits(m.errmax));
    EXPECT_EQ(t.kmax, m.kmax);
  }
}

TEST(Tables, TheLargestOfTwoRunsTakenAsOfOne) {
  // Errors of samples 0 ... 3 cut into the samples before c and those from c on, either
  // run empty: the later run taken after the earlier gives what the whole gives, a tie
  // across the cut the earlier sample. No error of the study is NaN.
  const std::array<float, 4> cases[] = {{5, 1, 2, 3}, {1, 4, 2, 4}, {4, 4, 4, 4}, {0, 1, 0, 2}};
  for (const auto& err : cases) {
    max_error whole;
    for (int32_t k = 0; k < 4; ++k) whole.take(err[k], k);
    for (int32_t cut = 0; cut <= 4; ++cut) {
      max_error earlier;
      max_error later;
      for (int32_t k = 0; k < 4; ++k) (k < cut ? earlier : later).take(err[k], k);
      earlier.take(later);
      EXPECT_EQ(bits(whole.errmax), bits(earlier.errmax)) << err[1] << " cut at " << cut;
      EXPECT_EQ(whole.kmax, earlier.kmax) << err[1] << " cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace study
