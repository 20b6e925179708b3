#include "textio/shortest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

namespace textio {
namespace {

/// A decimal d.ddd × 10^exponent with count significant digits, as characters.
struct Decimal {
  char digits[24];
  int count;
  int exponent;
};

/// The float that text reads back as, correctly rounded.
float read_back(const char* text, float /*format*/) { return std::strtof(text, nullptr); }
/// The double that text reads back as, correctly rounded.
double read_back(const char* text, double /*format*/) { return std::strtod(text, nullptr); }

/// Writes d as "d.ddde±x" for the C library to read, and returns the end.
char* scientific_text(const Decimal& d, char* out) {
  *out++ = d.digits[0];
  if (d.count > 1) {
    *out++ = '.';
    std::memcpy(out, d.digits + 1, d.count - 1);
    out += d.count - 1;
  }
  const int written = std::snprintf(out, 8, "e%+03d", d.exponent);
  return out + written;
}

/// The value that d reads back as, in the format of Real.
template <typename Real>
Real value_of(const Decimal& d) {
  char text[40];
  *scientific_text(d, text) = '\0';
  return read_back(text, Real{});
}

/// The decimal of count significant digits nearest to the positive finite magnitude:
/// snprintf rounds the exact binary value correctly, ties to even.
Decimal nearest(double magnitude, int count) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*e", count - 1, magnitude);
  Decimal d{};
  const char* p = text;
  for (; *p != 'e'; ++p) {
    if (*p != '.') d.digits[d.count++] = *p;
  }
  d.exponent = std::atoi(p + 1);
  return d;
}

/// The decimal of as many digits next to d, above it when up, below it otherwise.
Decimal neighbour(Decimal d, bool up) {
  int i = d.count - 1;
  if (up) {
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    if (i >= 0) {
      ++d.digits[i];
    } else {
      // 9.99 up is 1.00 of the next decade.
      d.digits[0] = '1';
      ++d.exponent;
    }
  } else {
    while (i >= 0 && d.digits[i] == '0') d.digits[i--] = '9';
    --d.digits[i];
    if (d.digits[0] == '0') {
      // 1.00 down is 9.99 of the decade below.
      std::memset(d.digits, '9', d.count);
      --d.exponent;
    }
  }
  return d;
}

/// The decimal of count digits that reads back as the positive finite magnitude and is
/// the nearest to it of those that do, if there is one.
///
/// The nearest decimal is the only candidate on its side of the value; when it misses,
/// its neighbour on the other side is the only one there, and hits where the value's
/// interval is wider on that side (below a power of two it is half as wide).
template <typename Real>
bool hit(Real magnitude, int count, Decimal& found) {
  found = nearest(magnitude, count);
  const Real back = value_of<Real>(found);
  if (back == magnitude) return true;
  found = neighbour(found, back < magnitude);
  return value_of<Real>(found) == magnitude;
}

/// The shortest decimal that reads back as the positive finite magnitude, and of those
/// the nearest to it. A decimal of some count of digits is one of the next count too, so
/// a hit at one count means hits at all counts above: the fewest is found by bisection,
/// a handful of conversions where trying every count would take up to seventeen.
template <typename Real>
Decimal shortest(Real magnitude) {
  int low = 0;  // no hit with this many digits
  int high = std::numeric_limits<Real>::max_digits10;
  Decimal d{};
  while (high - low > 1) {
    const int middle = (low + high) / 2;
    if (hit(magnitude, middle, d)) {
      high = middle;
    } else {
      low = middle;
    }
  }
  hit(magnitude, high, d);
  return d;
}

/// Writes d in fixed point: its digits with the point where its exponent puts it, zeros
/// added where the digits end before the units or begin after the point.
char* fixed_text(const Decimal& d, char* out) {
  if (d.exponent < 0) {
    *out++ = '0';
    *out++ = '.';
    for (int i = -1; i > d.exponent; --i) *out++ = '0';
    std::memcpy(out, d.digits, d.count);
    return out + d.count;
  }
  for (int i = 0; i <= d.exponent; ++i) *out++ = i < d.count ? d.digits[i] : '0';
  if (d.count > d.exponent + 1) {
    *out++ = '.';
    std::memcpy(out, d.digits + d.exponent + 1, d.count - d.exponent - 1);
    out += d.count - d.exponent - 1;
  }
  return out;
}

/// Writes word at out and returns its end.
char* put_word(char* out, std::string_view word) {
  return std::copy(word.begin(), word.end(), out);
}

/// The text of either format, as std::to_chars writes it.
template <typename Real>
char* shortest_text(char* out, Real value, Layout layout) {
  if (std::signbit(value)) *out++ = '-';
  if (std::isnan(value)) return put_word(out, "nan");
  if (std::isinf(value)) return put_word(out, "inf");
  const Real magnitude = std::fabs(value);
  // From 2^digits on every value is an integer, and to_chars writes it in full in fixed
  // point, not its shortest digits padded with zeros.
  if (layout == Layout::fixed &&
      magnitude >= std::ldexp(Real{1}, std::numeric_limits<Real>::digits)) {
    return out + std::snprintf(out, 320, "%.0f", static_cast<double>(magnitude));
  }
  const Decimal d = magnitude == 0 ? Decimal{{'0'}, 1, 0} : shortest(magnitude);
  return layout == Layout::fixed ? fixed_text(d, out) : scientific_text(d, out);
}

}  // namespace

char* shortest_chars(char* out, float value, Layout layout) {
  return shortest_text(out, value, layout);
}

char* shortest_chars(char* out, double value, Layout layout) {
  return shortest_text(out, value, layout);
}

}  // namespace textio
