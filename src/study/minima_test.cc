/*
 * Feeds short hand-made error sequences to minimum::take and checks which count and step it keeps.
 */
#include "study/minima.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace study {
namespace {

TEST(Minimum, FirstOfEqualErrorsAndCountsWithoutOnePassedOver) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<largest<float>> errors;  // at the counts 1, 2, 3, ...
    int32_t n;                           // the count of the least
  };
  // The NaN cases stop at different conditions in take: kmax -1 is passed over at once, while
  // {nan, 3} gets by kmax but loses because nan < 0.5 is false.
  const Case cases[] = {
      {"a tie keeps the first count", {{0.5f, 1}, {0.25f, 0}, {0.25f, 2}}, 2},
      {"a strictly smaller one wins", {{0.5f, 1}, {0.25f, 0}, {0.125f, 2}}, 3},
      {"no largest error yet", {{nan, -1}, {nan, -1}, {0.5f, 1}, {0.5f, 2}}, 3},
      {"a NaN after the first", {{0.5f, 1}, {nan, 3}, {0.75f, 2}}, 1},
  };
  for (const Case& c : cases) {
    minimum<float> m;
    // Counts start at 1 because n == 0 marks a minimum that has taken nothing.
    for (size_t i = 0; i < c.errors.size(); ++i)
      m.take(c.errors[i], static_cast<int32_t>(i + 1), step(static_cast<int32_t>(i + 1)));
    EXPECT_EQ(c.n, m.n) << c.what;
    EXPECT_EQ(step(c.n), m.h) << c.what;
  }
}

}  // namespace
}  // namespace study
