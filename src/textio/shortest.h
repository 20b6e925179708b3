// The shortest round-trip digits of a float or a double, for a standard library that
// has no floating-point std::to_chars (the libc++ of Debian 12's emscripten).
//
// The characters are those of std::to_chars(first, last, value, format) with the fixed
// or the scientific format and no precision: the fewest significant digits that read
// back to the same value, of those the one nearest to it, with to_chars's layout ("0",
// "-0", "0.00123", "1e+07", "-1.5e-05", "inf", "nan"; in fixed point from 2^24 for a
// float, 2^53 for a double, where every value is an integer, all of its digits). They are found
// with the C library's own correctly rounded conversions: snprintf's %.*e at one precision after
// another, each read back with strtof or strtod. Compiled everywhere, so that the tests
// compare it with std::to_chars where the library has one.
#pragma once

namespace textio {

/// The layout of the digits: fixed point, or one digit, a point and an exponent.
enum class Layout { fixed, scientific };

/// Writes the shortest round-trip text of value in layout at out, and returns the end of
/// the text; out has room for 40 characters, and in fixed point for the integer digits too.
char* shortest_chars(char* out, float value, Layout layout);

/// Writes the shortest round-trip text of value in layout at out, as for a float.
char* shortest_chars(char* out, double value, Layout layout);

}  // namespace textio
