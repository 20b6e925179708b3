// The shortest round-trip digits of a float or a double, as std::to_chars writes them,
// for a standard library that has no floating-point std::to_chars, and for the doubles of
// the web page, whose module would carry libc++'s tables; how they are found:
// docs/architecture.md.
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
