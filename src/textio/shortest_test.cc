#include "textio/shortest.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace textio {
namespace {

/// What std::to_chars writes for value in layout.
template <typename Real>
std::string library_text(Real value, Layout layout) {
  char text[400];
  const std::chars_format format =
      layout == Layout::fixed ? std::chars_format::fixed : std::chars_format::scientific;
  return {text, std::to_chars(text, text + sizeof text, value, format).ptr};
}

/// What the stand-in writes for value in layout.
template <typename Real>
std::string stand_in_text(Real value, Layout layout) {
  char text[400];
  return {text, shortest_chars(text, value, layout)};
}

/// A small fast generator of 64 random bits (splitmix64), the same on every machine.
uint64_t next_bits(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

/// Values where a shortest-digit search goes wrong first: every power of two (where the
/// gap below is half the gap above), its neighbours, the smallest and largest of each
/// kind, and round decimals.
template <typename Real, typename Bits>
std::vector<Real> hard_values() {
  std::vector<Real> values = {0,
                              std::numeric_limits<Real>::denorm_min(),
                              std::numeric_limits<Real>::min(),
                              std::numeric_limits<Real>::max(),
                              std::numeric_limits<Real>::infinity(),
                              std::numeric_limits<Real>::quiet_NaN()};
  for (int e = std::numeric_limits<Real>::min_exponent - std::numeric_limits<Real>::digits;
       e < std::numeric_limits<Real>::max_exponent; ++e) {
    const Real p = std::ldexp(Real{1}, e);
    values.insert(values.end(), {p, std::nextafter(p, Real{0}), std::nextafter(p, Real{4} * p)});
  }
  for (Real decade = 1e-30f; decade < 1e30f; decade *= 10) {
    for (int digit = 1; digit <= 9; ++digit) values.push_back(decade * static_cast<Real>(digit));
  }
  // Every power of ten the format holds, read as the library reads it, and its neighbours:
  // where the first digit's place is found, the upper end of a value's interval may pass
  // into the next decade.
  for (int e = std::numeric_limits<Real>::min_exponent10 - 1;
       e <= std::numeric_limits<Real>::max_exponent10; ++e) {
    Real p{};
    const std::string text = "1e" + std::to_string(e);
    std::from_chars(text.data(), text.data() + text.size(), p);
    values.insert(values.end(), {p, std::nextafter(p, Real{0}), std::nextafter(p, Real{4} * p)});
  }
  // Ties: 2^(digits-2) - 1/4 (4194303.75 as a float) lies midway between two decimals
  // that both read back as it, and the even last digit is the one written.
  values.push_back(std::ldexp(Real{1}, std::numeric_limits<Real>::digits - 2) - Real{0.25});
  return values;
}

/// Every layout of value, and of its negative, written alike by both.
template <typename Real>
void expect_same(Real value) {
  for (Real v : {value, -value}) {
    ASSERT_EQ(library_text(v, Layout::scientific), stand_in_text(v, Layout::scientific)) << v;
    // The fixed layout is used for magnitudes below 10^7; up to 10^15 it is tried here.
    if (!(std::fabs(v) < 1e15)) continue;
    ASSERT_EQ(library_text(v, Layout::fixed), stand_in_text(v, Layout::fixed)) << v;
  }
}

TEST(Shortest, SameAsTheLibraryAtHardValues) {
  for (float v : hard_values<float, uint32_t>()) expect_same(v);
  for (double v : hard_values<double, uint64_t>()) expect_same(v);
}

TEST(Shortest, EveryDigitOfWholeValuesInFixedPoint) {
  // From 2^digits on every value is whole, and the fixed layout writes all its digits, up
  // to the 309 of the largest double: each power of two there, its neighbours, the largest.
  const auto expect_whole = [](auto one) {
    using Real = decltype(one);
    std::vector<Real> values = {std::numeric_limits<Real>::max()};
    for (int e = std::numeric_limits<Real>::digits; e < std::numeric_limits<Real>::max_exponent;
         ++e) {
      const Real p = std::ldexp(one, e);
      values.insert(values.end(), {p, std::nextafter(p, Real{0}),
                                   std::nextafter(p, std::numeric_limits<Real>::infinity())});
    }
    for (Real v : values) {
      for (Real signed_v : {v, -v})
        ASSERT_EQ(library_text(signed_v, Layout::fixed), stand_in_text(signed_v, Layout::fixed))
            << signed_v;
    }
  };
  expect_whole(1.0f);
  expect_whole(1.0);
}

TEST(Shortest, SameAsTheLibraryForRandomFloatsAndDoubles) {
  // Random bit patterns meet every binade; random values near 1 are the tables' own kind,
  // where the fixed layout is used.
  uint64_t state = 20;
  for (int i = 0; i < 40000; ++i) {
    const uint64_t bits = next_bits(state);
    expect_same(std::bit_cast<float>(static_cast<uint32_t>(bits)));
    expect_same(std::bit_cast<double>(bits));
    expect_same(std::ldexp(static_cast<float>(bits >> 40), -24));
    expect_same(std::ldexp(static_cast<double>(bits >> 11), -53 + static_cast<int>(bits % 8)));
  }
}

}  // namespace
}  // namespace textio
