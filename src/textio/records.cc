#include "textio/records.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "textio/shortest.h"

// The floating-point std::to_chars came to libc++ in its release 14; where the library
// lacks it, the stand-in writes the same characters. The web page's build takes the
// stand-in for doubles (DERIV_STAND_IN_FOR_DOUBLES): libc++'s to_chars of a double brings
// some 110 KB of tables for the fixed point, twice the rest of the module, that every
// visitor would load; a float's brings a few.
#if defined(__cpp_lib_to_chars) || (defined(_LIBCPP_VERSION) && _LIBCPP_VERSION >= 14000)
#define DERIV_LIBRARY_TO_CHARS 1
#endif

namespace textio {
namespace {

/// Writes the digits that to_chars gives into a field of width columns at out,
/// right-aligned, and returns the end of the field.
///
/// The digits go into a scratch buffer behind a run of blanks, and the field is copied
/// from its last width characters: two copies of a fixed size and no branch on the
/// length, which matters when a run writes six thousand numbers.
template <size_t width, typename Convert>
char* put_field(char* out, Convert convert) {
  static_assert(width <= 24);
  char scratch[24 + 40];
  std::memset(scratch, ' ', 24);
  char* end = convert(scratch + 24, scratch + sizeof scratch);
  std::memcpy(out, end - width, width);
  return out + width;
}

/// Writes an integer in its fixed-width field.
char* put_integer(char* out, int32_t value) {
  return put_field<int_width>(
      out, [value](char* first, char* last) { return std::to_chars(first, last, value).ptr; });
}

/// Writes a single-precision or double-precision value in its fixed-width field.
///
/// std::to_chars without a precision gives the shortest digits that read back to the
/// same value, so the text is exact without printing noise digits. In the middle range
/// of magnitudes (and for zero) fixed point is the easier read; outside it the fixed form
/// would grow long with zeros, so the exponent form takes over. Both fit the width.
template <size_t width, typename Real>
char* put_real(char* out, Real value) {
  const Real magnitude = std::fabs(value);
  const bool fixed = value == 0 || (magnitude >= static_cast<Real>(notation_bottom) &&
                                    magnitude < static_cast<Real>(notation_top));
  const auto stand_in = [&] {
    const Layout layout = fixed ? Layout::fixed : Layout::scientific;
    return put_field<width>(
        out, [value, layout](char* first, char*) { return shortest_chars(first, value, layout); });
  };
#ifdef DERIV_LIBRARY_TO_CHARS
#ifdef DERIV_STAND_IN_FOR_DOUBLES
  constexpr bool library_writes = !std::is_same_v<Real, double>;
#else
  constexpr bool library_writes = true;
#endif
  if constexpr (library_writes) {
#ifdef _LIBCPP_VERSION
    // libc++ writes a signalling NaN as "nan(snan)" (Debian 13's emscripten), libstdc++
    // and the stand-in as "nan": every build writes a NaN as the stand-in does.
    if (std::isnan(value)) {
      return put_field<width>(
          out, [value](char* first, char*) { return shortest_chars(first, value, Layout::fixed); });
    }
#endif
    const std::chars_format format =
        fixed ? std::chars_format::fixed : std::chars_format::scientific;
    return put_field<width>(out, [value, format](char* first, char* last) {
      return std::to_chars(first, last, value, format).ptr;
    });
  } else {
    return stand_in();
  }
#else
  return stand_in();
#endif
}

}  // namespace

size_t record_bound(std::span<const Item> items) {
  size_t bound = 2;  // the leading blank and the line end
  for (const Item& item : items) {
    if (item.kind == ItemKind::text) bound += 1 + item.text.size();
    if (item.kind == ItemKind::integer) bound += 1 + int_width;
    if (item.kind == ItemKind::real) bound += 1 + real_width;
    if (item.kind == ItemKind::double_real) bound += 1 + double_width;
  }
  return bound;
}

char* render_record(std::span<const Item> items, char* out) {
  *out++ = ' ';
  bool after_number = false;
  bool first = true;
  for (const Item& item : items) {
    // A number is a field of its own: one blank keeps it apart from whatever stands
    // before it, even when its value fills the whole field. A text after a number gets
    // one blank too; two texts in a row are joined as they are.
    if (item.kind == ItemKind::text) {
      if (after_number) *out++ = ' ';
      out = std::copy(item.text.begin(), item.text.end(), out);
    } else {
      if (!first) *out++ = ' ';
      if (item.kind == ItemKind::integer) out = put_integer(out, item.integer);
      if (item.kind == ItemKind::real) out = put_real<real_width>(out, item.real);
      if (item.kind == ItemKind::double_real) out = put_real<double_width>(out, item.double_real);
    }
    after_number = item.kind != ItemKind::text;
    first = false;
  }
  *out++ = '\n';
  return out;
}

}  // namespace textio
