// Free-format records: every line of standard output and of the result files, rendered
// from a short list of items, numbers in fixed-width fields with their shortest exact
// digits (see docs/architecture.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace textio {

/// What an item of a record holds.
enum class ItemKind { text, integer, real, double_real };

/// One item of a free-format record; only the member that its kind names is used.
struct Item {
  ItemKind kind;          ///< Which of the members below holds the item.
  std::string_view text;  ///< A text item's characters.
  int32_t integer;        ///< An integer item's value.
  float real;             ///< A single-precision item's value.
  double double_real;     ///< A double-precision item's value.
};

/// A text item, copied unchanged: every character of it, trailing blanks included.
constexpr Item text_item(std::string_view text) { return {ItemKind::text, text, 0, 0.0f, 0.0}; }

/// A 32-bit signed integer item, written in decimal.
constexpr Item int_item(int32_t value) { return {ItemKind::integer, {}, value, 0.0f, 0.0}; }

/// A single-precision item, written with the shortest digits that read back exactly.
constexpr Item real_item(float value) { return {ItemKind::real, {}, 0, value, 0.0}; }

/// A double-precision item, written with the shortest digits that read back exactly.
constexpr Item double_item(double value) { return {ItemKind::double_real, {}, 0, 0.0f, value}; }

/// Width of an integer field: holds "-2147483648".
inline constexpr int int_width = 11;

/// Width of a single-precision field: holds "-1.23456789e-38" and "-0.00123456789".
inline constexpr int real_width = 15;

/// Width of a double-precision field: holds "-1.2345678901234567e-308" and
/// "-0.0012345678901234567".
inline constexpr int double_width = 24;

/// Values of this magnitude or more, and below notation_top, are written in fixed point;
/// each format compares with the value of its own nearest to it.
inline constexpr double notation_bottom = 1e-3;

/// Values of this magnitude or more are written in exponent notation.
inline constexpr double notation_top = 1e7;

/// The lower bound of fixed point for single-precision values.
inline constexpr float fixed_bottom = static_cast<float>(notation_bottom);
/// The upper bound of fixed point for single-precision values.
inline constexpr float fixed_top = static_cast<float>(notation_top);

/// The most characters that the record made of items can take, line end included.
size_t record_bound(std::span<const Item> items);

/// Renders the record made of items at out as one line, line end included, and returns
/// the end of the line; out has room for record_bound(items) characters.
char* render_record(std::span<const Item> items, char* out);

}  // namespace textio
