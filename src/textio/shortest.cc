#include "textio/shortest.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

namespace textio {
namespace {

/// A decimal d.ddd × 10^exponent with count significant digits, as characters.
struct Decimal {
  char digits[24];
  int count;
  int exponent;
};

/// Writes d as "d.ddde±xx", the exponent with two digits at least, as to_chars does, and
/// returns the end. No snprintf: the C library's formatting brings its standard streams
/// into the page's module, which must import nothing.
char* scientific_text(const Decimal& d, char* out) {
  *out++ = d.digits[0];
  if (d.count > 1) {
    *out++ = '.';
    std::memcpy(out, d.digits + 1, d.count - 1);
    out += d.count - 1;
  }
  *out++ = 'e';
  *out++ = d.exponent < 0 ? '-' : '+';
  const int exponent = d.exponent < 0 ? -d.exponent : d.exponent;
  if (exponent >= 100) *out++ = static_cast<char>('0' + exponent / 100);
  *out++ = static_cast<char>('0' + exponent / 10 % 10);
  *out++ = static_cast<char>('0' + exponent % 10);
  return out;
}

/// A natural number in 32-bit limbs, the lowest first, size of them in use. 40 limbs hold
/// the largest number the digits of a double need: its value scaled by up to 10^324 and
/// by the 2^1076 below its smallest step, with room for one more factor of ten.
struct Natural {
  uint32_t limb[40];
  int size;
};

/// n, as a Natural.
Natural natural(uint64_t n) {
  Natural a{};
  while (n != 0) {
    a.limb[a.size++] = static_cast<uint32_t>(n);
    n >>= 32;
  }
  return a;
}

/// Multiplies a by factor.
void multiply(Natural& a, uint32_t factor) {
  uint64_t carry = 0;
  for (int i = 0; i < a.size; ++i) {
    carry += static_cast<uint64_t>(a.limb[i]) * factor;
    a.limb[i] = static_cast<uint32_t>(carry);
    carry >>= 32;
  }
  if (carry != 0) a.limb[a.size++] = static_cast<uint32_t>(carry);
}

/// Multiplies a by 10^power.
void multiply_by_ten_to(Natural& a, int power) {
  for (; power >= 9; power -= 9) multiply(a, 1000000000);
  static constexpr uint32_t small[] = {1,      10,      100,      1000,     10000,
                                       100000, 1000000, 10000000, 100000000};
  multiply(a, small[power]);
}

/// Multiplies a by 2^power.
void shift_left(Natural& a, int power) {
  const int limbs = power / 32;
  const int bits = power % 32;
  Natural b{};
  for (int i = 0; i < a.size; ++i) {
    const uint64_t moved = static_cast<uint64_t>(a.limb[i]) << bits;
    b.limb[i + limbs] |= static_cast<uint32_t>(moved);
    b.limb[i + limbs + 1] = static_cast<uint32_t>(moved >> 32);
  }
  b.size = a.size == 0 ? 0 : a.size + limbs + 1;
  while (b.size > 0 && b.limb[b.size - 1] == 0) --b.size;
  a = b;
}

/// a + b.
Natural sum(const Natural& a, const Natural& b) {
  Natural c{};
  c.size = std::max(a.size, b.size);
  uint64_t carry = 0;
  for (int i = 0; i < c.size; ++i) {
    carry += static_cast<uint64_t>(a.limb[i]) + b.limb[i];
    c.limb[i] = static_cast<uint32_t>(carry);
    carry >>= 32;
  }
  if (carry != 0) c.limb[c.size++] = 1;
  return c;
}

/// Takes b from a, which is at least b.
void subtract(Natural& a, const Natural& b) {
  int64_t borrow = 0;
  for (int i = 0; i < a.size; ++i) {
    borrow += static_cast<int64_t>(a.limb[i]) - (i < b.size ? b.limb[i] : 0);
    a.limb[i] = static_cast<uint32_t>(borrow);
    borrow >>= 32;
  }
  while (a.size > 0 && a.limb[a.size - 1] == 0) --a.size;
}

/// Whether a is below, equal to or above b: -1, 0 or 1.
int compare(const Natural& a, const Natural& b) {
  if (a.size != b.size) return a.size < b.size ? -1 : 1;
  for (int i = a.size - 1; i >= 0; --i) {
    if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
  }
  return 0;
}

/// Divides a by divisor, and returns the remainder.
uint32_t divide(Natural& a, uint32_t divisor) {
  uint64_t rest = 0;
  for (int i = a.size - 1; i >= 0; --i) {
    const uint64_t part = rest << 32 | a.limb[i];
    a.limb[i] = static_cast<uint32_t>(part / divisor);
    rest = part % divisor;
  }
  while (a.size > 0 && a.limb[a.size - 1] == 0) --a.size;
  return static_cast<uint32_t>(rest);
}

/// The unsigned integer as wide as a float or a double, which holds its encoding.
template <typename Real>
using Bits = std::conditional_t<sizeof(Real) == 4, uint32_t, uint64_t>;

/// A positive finite value as a fraction r/s, with high/s and low/s half a step above
/// and below it: the ends of the interval of numbers that read back as it, themselves
/// within it where inclusive (an even significand, to which a tie rounds).
struct Interval {
  Natural r;
  Natural s;
  Natural low;
  Natural high;
  bool inclusive;
  int top_bit;  // the place of the value's leading binary digit
};

/// The interval of the positive finite magnitude, all doubled (quadrupled at a power of
/// two, where the step below is half the step above) to keep its ends whole.
template <typename Real>
Interval interval_of(Real magnitude) {
  // The significand's bits kept in the encoding (23, 52), and the exponent of the
  // smallest step (2^-149, 2^-1074).
  constexpr int kept = std::numeric_limits<Real>::digits - 1;
  constexpr int lowest =
      std::numeric_limits<Real>::min_exponent - std::numeric_limits<Real>::digits;
  const auto bits = std::bit_cast<Bits<Real>>(magnitude);
  const auto stored = static_cast<uint64_t>(bits & ((Bits<Real>{1} << kept) - 1));
  const int biased = static_cast<int>(bits >> kept);
  // magnitude = significand × 2^exponent; a subnormal one has the smallest exponent.
  const uint64_t significand = biased == 0 ? stored : stored | uint64_t{1} << kept;
  const int exponent = biased == 0 ? lowest : lowest + biased - 1;
  const bool narrow_below = stored == 0 && biased > 1;
  Interval v{natural(significand << (narrow_below ? 2 : 1)),
             natural(narrow_below ? 4 : 2),
             natural(1),
             {},
             significand % 2 == 0,
             exponent + static_cast<int>(std::bit_width(significand)) - 1};
  if (exponent >= 0) {
    shift_left(v.r, exponent);
    shift_left(v.low, exponent);
  } else {
    shift_left(v.s, -exponent);
  }
  v.high = v.low;
  if (narrow_below) shift_left(v.high, 1);
  return v;
}

/// Whether upper/s reaches 1, as an end of v's interval, inclusive or not.
bool reaches_one(const Interval& v, const Natural& upper) {
  const int c = compare(upper, v.s);
  return v.inclusive ? c >= 0 : c > 0;
}

/// Multiplies the value and the ends of v by 10.
void times_ten(Interval& v) {
  multiply(v.r, 10);
  multiply(v.low, 10);
  multiply(v.high, 10);
}

/// Scales v by a power of ten 10^-k so that its upper end lies in [1/10, 1), as an end;
/// returns k, the decimal place just above the leading digit. First estimated from the
/// binary place, then corrected, so that no leading digit is zero.
int scale(Interval& v) {
  int k = static_cast<int>(std::ceil(v.top_bit * 0.30102999566398120));
  if (k >= 0) {
    multiply_by_ten_to(v.s, k);
  } else {
    multiply_by_ten_to(v.r, -k);
    multiply_by_ten_to(v.low, -k);
    multiply_by_ten_to(v.high, -k);
  }
  for (; reaches_one(v, sum(v.r, v.high)); ++k) multiply(v.s, 10);
  for (;; --k) {
    Natural upper = sum(v.r, v.high);
    multiply(upper, 10);
    if (reaches_one(v, upper)) return k;
    times_ten(v);
  }
}

/// The shortest decimal that reads back as the positive finite magnitude, and of those
/// the nearest to it, at a tie the one whose last digit is even, as std::to_chars chooses.
///
/// The digits are found exactly, in integers (Steele and White's free-format algorithm,
/// as Burger and Dybvig give it): digits are taken from r/s one at a time until the
/// digits so far, or the next decimal up, lie within the interval's ends: none shorter
/// does, and of the two the nearer is kept.
template <typename Real>
Decimal shortest(Real magnitude) {
  Interval v = interval_of(magnitude);
  Decimal d{};
  d.exponent = scale(v) - 1;
  for (;;) {
    times_ten(v);
    char digit = '0';
    for (; compare(v.r, v.s) >= 0; ++digit) subtract(v.r, v.s);
    const int below = compare(v.r, v.low);
    const bool down = v.inclusive ? below <= 0 : below < 0;
    const bool up = reaches_one(v, sum(v.r, v.high));
    if (down && up) {
      // Both the digits so far and the next decimal up read back: the nearer, and at a tie
      // (4194303.75 as a float, midway between 4194303.7 and 4194303.8) the even one.
      Natural twice = v.r;
      multiply(twice, 2);
      const int c = compare(twice, v.s);
      if (c > 0 || (c == 0 && (digit - '0') % 2 == 1)) ++digit;
    } else if (up) {
      ++digit;
    }
    d.digits[d.count++] = digit;
    if (down || up) return d;
  }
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

/// Writes every digit of the whole magnitude, which is at least 2^digits, and returns the
/// end: its significand times its power of two, in integers, ten at a time.
template <typename Real>
char* integer_text(Real magnitude, char* out) {
  constexpr int digits = std::numeric_limits<Real>::digits;
  int exponent = 0;
  const Real fraction = std::frexp(magnitude, &exponent);
  Natural n = natural(static_cast<uint64_t>(std::ldexp(fraction, digits)));
  shift_left(n, exponent - digits);
  char reversed[320];
  int count = 0;
  while (n.size > 0) reversed[count++] = static_cast<char>('0' + divide(n, 10));
  return std::reverse_copy(reversed, reversed + count, out);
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
    return integer_text(magnitude, out);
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
