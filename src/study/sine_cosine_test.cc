#include "study/sine_cosine.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "study/sweep.h"
#include "study/tables.h"
#include "testkit/sine_cosine_runs.h"

namespace study {
namespace {

TEST(SineCosine, TheLibrarysOwnAtEverySampleOfTheSweep) {
  // The program's output is the same with one call as with two only if the library's
  // sincos rounds as its sin and cos do at every abscissa the sweep takes, single and
  // double, at every count (docs/same-bits.md).
  for (int32_t n : convergence_counts()) {
    ASSERT_EQ(-1, testkit::first_other_sine_cosine(n, step(n)))
        << "single precision, " << n << " intervals";
    ASSERT_EQ(-1, testkit::first_other_sine_cosine(n, step_double(n)))
        << "double precision, " << n << " intervals";
  }
}

}  // namespace
}  // namespace study
