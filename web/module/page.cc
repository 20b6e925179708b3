// The web page's entry points: the console programs' study behind plain C functions that
// the page's script calls, one text buffer and one file buffer shared with it.
//
// The page reads a line with the console's reading rules, computes deriv's tables and
// convergenza's sweep with the core's formulas, gets every line as the console program
// would write it, and takes every number it draws, every bound and every name from here:
// it computes nothing of the study itself. Nothing here reads or writes a file: the page
// offers the file's bytes for download.
//
// Every entry point answers whatever its arguments and whenever it is called: an index
// out of range, or a count not yet run, gives NaN, 0 or an empty text, never a read
// outside what the module holds. DERIV_EXPORT marks each: the build exports the functions
// so marked under their own names, and nothing else (web/make/site.cmake).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "study/minima.h"
#include "study/sweep.h"
#include "study/tables.h"
#include "textio/deriv_records.h"
#include "textio/records.h"
#include "textio/scanner.h"
#include "textio/sweep_records.h"

/// Marks an entry point, which web/make/site.cmake finds by this word at the start of its line.
#define DERIV_EXPORT __attribute__((used))

namespace {

/// The console's name in the diagnostics of its input, as the console program says it.
constexpr std::string_view input_diagnostic = "deriv: console input: ";

/// What a read gives while its line goes on, beside the kinds of textio::ReadKind.
constexpr int32_t read_open = -1;

/// The text that the page and the module pass each other: a chunk of the typed line,
/// a diagnostic, a report line, a name or the minima.
std::array<char, 4096> text;

/// A whole result file: deriv_data, or convergenza_data (1060 lines of 24 fields).
std::array<char, 1 << 20> file;

/// The reading rules, between the chunks of one typed line.
textio::Scanner scanner;

/// The bytes the last chunk fed gave the reading rules before they settled.
size_t fed = 0;

/// The last tables computed (none while ncamp is 0), their largest error and the bound
/// of each sample's rounding (NaN at the last, extrapolated sample).
study::campioni tables;
study::max_error largest_error;
study::table rounding = [] {
  study::table none;
  none.fill(std::numeric_limits<float>::quiet_NaN());
  return none;
}();

/// The sweep's work cut into pieces as the console cuts it: the counts of more intervals
/// than study::piece_samples in pieces of that many samples, each other count one piece.
const study::sweep_plan plan = study::plan_sweep(study::piece_samples);

/// The sweep's counts, what it found at each and which it has run. A count's results are
/// there once it has run: before, none, whose zero bytes the module's memory begins with,
/// not a thousand records of their defaults (NaN), which the module would carry as 60 KB.
const std::array<int32_t, study::ncounts>& counts = plan.counts;
std::array<std::optional<study::count_errors>, study::ncounts> results;
std::array<bool, study::ncounts> run;

/// What each piece found, run here or taken from another instance; none where it is not
/// here. Empty, its start is all zero bytes, which the module's file need not hold.
std::array<std::optional<study::count_errors>, study::max_pieces> parts;

/// NaN, the answer of a number that is not there.
constexpr double none = std::numeric_limits<double>::quiet_NaN();

/// The numbers of one piece's results as they travel between instances: the largest
/// error and its sample of deriv's rule and of each method, in the order of
/// study::count_errors.
constexpr int32_t result_numbers = 2 * (1 + textio::nmethods);

/// One piece's results as numbers, the buffer of piece_export and piece_import.
std::array<double, result_numbers> numbers;

/// Renders the record of items at out and returns its end.
char* put(std::span<const textio::Item> items, char* out) {
  return textio::render_record(items, out);
}

/// Copies part into the text buffer from its start; returns its length.
int32_t put_text(std::string_view part) {
  const size_t length = part.size() < text.size() ? part.size() : text.size();
  part.copy(text.data(), length);
  return static_cast<int32_t>(length);
}

/// Writes the field of a number item into the text buffer without its blanks; returns
/// its length. The plots' titles and marks quote the numbers with the file's digits.
int32_t put_field(const textio::Item& item) {
  const textio::Item items[] = {item};
  const char* end = put(items, text.data()) - 1;
  const char* first = text.data();
  while (*first == ' ') ++first;
  char* out = text.data();
  while (first != end) *out++ = *first++;
  return static_cast<int32_t>(out - text.data());
}

/// The value of a number item, widened to double (exactly, for a float).
double value_of(const textio::Item& item) {
  switch (item.kind) {
    case textio::ItemKind::real:
      return item.real;
    case textio::ItemKind::double_real:
      return item.double_real;
    case textio::ItemKind::integer:
      return item.integer;
    case textio::ItemKind::text:
      break;
  }
  return none;
}

/// Whether i is one of the sweep's counts, q one of its pieces and m one of its methods.
bool is_count(int32_t i) { return i >= 0 && i < study::ncounts; }
bool is_piece(int32_t q) { return q >= 0 && q < plan.first.back(); }
bool is_method(int32_t m) { return m >= 0 && m < textio::nmethods; }

/// The number at column (numbered from 1, as the file's description numbers them) of the
/// line of the i-th count: NaN unless the count is there and has run.
double sweep_field(int32_t i, int column) {
  if (!is_count(i) || !run[i]) return none;
  return value_of(textio::sweep_items(counts[i], *results[i])[column - 1]);
}

/// Writes one largest error and its sample as two numbers at out.
template <typename Real>
double* put_largest(const study::largest<Real>& l, double* out) {
  *out++ = l.errmax;
  *out++ = l.kmax;
  return out;
}

/// Takes one largest error and its sample from two numbers at in, for a piece of the
/// samples first ... last, if they are one: no sample (-1) or one of those, and with a
/// sample an error that is a value of Real, finite and not negative (without one, the
/// error is NaN whatever was given). Returns whether they are.
template <typename Real>
bool take_largest(const double* in, int32_t first, int32_t last, study::largest<Real>& l) {
  const double error = in[0];
  const double k = in[1];
  if (!(k == -1 || (k >= first && k <= last)) || k != std::floor(k)) return false;
  if (k < 0) {
    l = {};
    return true;
  }
  // Range first: a double beyond the floats has no float to convert to.
  if (!(error >= 0 && error <= std::numeric_limits<Real>::max())) return false;
  const auto value = static_cast<Real>(error);
  if (static_cast<double>(value) != error) return false;
  l = {value, static_cast<int32_t>(k)};
  return true;
}

/// The i-th count's results, its pieces merged in ascending k as study::gather merges
/// them, once every piece of it is here.
void settle(int32_t i) {
  for (int32_t q = plan.first[i]; q < plan.first[i + 1]; ++q) {
    if (!parts[q]) return;
  }
  study::count_errors r = *parts[plan.first[i]];
  for (int32_t q = plan.first[i] + 1; q < plan.first[i + 1]; ++q) study::merge(r, *parts[q]);
  results[i] = r;
  run[i] = true;
}

/// The count whose pieces include piece q: the last whose first piece is q or before it.
int32_t count_of(int32_t q) {
  return static_cast<int32_t>(std::upper_bound(plan.first.begin(), plan.first.end(), q) -
                              plan.first.begin() - 1);
}

/// The least error of each method over the counts run so far, in ascending order.
study::minima least() {
  study::minima m;
  for (int32_t i = 0; i < study::ncounts; ++i) {
    if (run[i]) m.take(counts[i], *results[i]);
  }
  return m;
}

/// The least error of method m over the counts run, if m is one of the sweep's methods
/// and some count has given it one (its n is 0 otherwise).
textio::least_error least_of(int32_t m) {
  if (!is_method(m)) return {textio::double_item(none), 0, textio::double_item(none), false};
  return textio::least_error_of(least(), m, counts.back());
}

}  // namespace

extern "C" {

// The buffers.

/// The text buffer, where the page puts a chunk of a line and reads the module's texts.
DERIV_EXPORT char* text_buffer() { return text.data(); }

/// The size of the text buffer: the most bytes of a chunk, or of a text.
DERIV_EXPORT int32_t text_capacity() { return static_cast<int32_t>(text.size()); }

/// The file buffer, where the module puts a result file.
DERIV_EXPORT char* file_buffer() { return file.data(); }

// The question and its answer.

/// Writes the question as the console shows it into the text buffer; returns its length.
DERIV_EXPORT int32_t prompt_text() {
  const textio::Item items[] = {textio::prompt_item};
  return static_cast<int32_t>(put(items, text.data()) - text.data());
}

/// The kinds of what a read gives: a value, the empty value, a failure, or nothing yet.
DERIV_EXPORT int32_t read_kind_value() { return static_cast<int32_t>(textio::ReadKind::value); }
DERIV_EXPORT int32_t read_kind_empty() { return static_cast<int32_t>(textio::ReadKind::empty); }
DERIV_EXPORT int32_t read_kind_failure() { return static_cast<int32_t>(textio::ReadKind::failure); }
DERIV_EXPORT int32_t read_kind_open() { return read_open; }

/// Begins the reading of one typed line. Each line is a read of its own: what follows its
/// value is thrown away with it, not at the next line.
DERIV_EXPORT void read_begin() {
  scanner = textio::Scanner();
  fed = 0;
  scanner.begin_integer();
}

/// What the read has given so far: one of the read kinds.
DERIV_EXPORT int32_t read_kind() {
  return scanner.settled() ? static_cast<int32_t>(scanner.result().kind) : read_open;
}

/// Feeds the first length bytes of the text buffer (at most its size) to the reading
/// rules; returns the read's kind. A settled read takes nothing more.
DERIV_EXPORT int32_t read_feed(int32_t length) {
  const size_t bytes = length <= 0 ? 0 : static_cast<size_t>(length);
  fed = scanner.feed({text.data(), bytes < text.size() ? bytes : text.size()});
  return read_kind();
}

/// How many bytes of the last chunk fed the reading rules took: all of it while the read
/// is open, up to where it settled otherwise (what follows there is no part of the read).
DERIV_EXPORT int32_t read_taken() { return static_cast<int32_t>(fed); }

/// The value the read gave; 0 unless it gave a value.
DERIV_EXPORT int32_t read_value() {
  return read_kind() == read_kind_value() ? scanner.result().value : 0;
}

/// Writes the console's diagnostic of the failed read into the text buffer, without a
/// line end; returns its length, 0 unless the read failed.
DERIV_EXPORT int32_t read_diagnostic() {
  if (read_kind() != read_kind_failure()) return 0;
  const textio::Message m = textio::describe(scanner.result());
  char* out = text.data();
  for (std::string_view part : {input_diagnostic, m.view()}) {
    for (char c : part) *out++ = c;
  }
  return static_cast<int32_t>(out - text.data());
}

/// The causes of a failed value that the page words in Italian, beside the console's
/// diagnostic: not an integer, beyond the 32-bit range, a bad repeat count; any other
/// failure has none (-1).
DERIV_EXPORT int32_t read_cause_not_integer() { return 0; }
DERIV_EXPORT int32_t read_cause_out_of_range() { return 1; }
DERIV_EXPORT int32_t read_cause_bad_repeat() { return 2; }

/// The cause of the failed read, one of the read causes; -1 unless the read failed on
/// its value.
DERIV_EXPORT int32_t read_cause() {
  if (read_kind() != read_kind_failure()) return -1;
  const char* cause = scanner.result().cause;
  if (cause == textio::not_an_integer) return read_cause_not_integer();
  if (cause == textio::out_of_range) return read_cause_out_of_range();
  if (cause == textio::bad_repeat_count) return read_cause_bad_repeat();
  return -1;
}

/// Writes the start of the bad value of the failed read, the bytes as they came (the
/// diagnostic shows them escaped), into the text buffer; returns its length, 0 unless the
/// read failed on a value. The value may be cut inside a character of UTF-8.
DERIV_EXPORT int32_t read_quote() {
  if (read_kind() != read_kind_failure()) return 0;
  const textio::Read& r = scanner.result();
  return put_text({r.quote, r.quoted});
}

/// Whether the bad value of the failed read goes on beyond what read_quote gives: 1 if
/// it does, 0 otherwise.
DERIV_EXPORT int32_t read_quote_cut() {
  return read_kind() == read_kind_failure() && scanner.result().cut ? 1 : 0;
}

// deriv's tables.

/// The fewest and the most intervals a table has: the counts the question accepts.
DERIV_EXPORT int32_t count_min() { return study::mincamp; }
DERIV_EXPORT int32_t count_max() { return study::maxcamp; }

/// The right end of the sampled interval, the float nearest to pi.
DERIV_EXPORT float interval_end() { return study::pig; }

/// Computes the tables for ncamp intervals and writes the report line into the text
/// buffer; returns its length. A count outside count_min ... count_max computes nothing
/// and gives 0.
DERIV_EXPORT int32_t tables_compute(int32_t ncamp) {
  if (ncamp < study::mincamp || ncamp > study::maxcamp) return 0;
  tables = study::compute_tables(ncamp);
  largest_error = study::find_max_error(tables);
  for (int32_t k = 0; k <= study::maxcamp; ++k) rounding[k] = study::rounding_bound(tables, k);
  return static_cast<int32_t>(put(textio::report_items(largest_error, tables.dx), text.data()) -
                              text.data());
}

/// The intervals of the last tables: 0 before any, else their samples are 0 ... that.
DERIV_EXPORT int32_t tables_count() { return tables.ncamp; }

/// The last tables' abscissae, forward differences and errors: count_max + 1 floats each,
/// of which the samples 0 ... tables_count are theirs.
DERIV_EXPORT const float* tables_abscissae() { return tables.x.data(); }
DERIV_EXPORT const float* tables_differences() { return tables.dfnum.data(); }
DERIV_EXPORT const float* tables_errors() { return tables.err.data(); }

/// The step of the last tables (0 before any).
DERIV_EXPORT float tables_step() { return tables.dx; }

/// The bound of the last tables' truncation error, h/2: their errors' estimate is it
/// times |sin x|.
DERIV_EXPORT float tables_truncation() { return study::model_at(tables.dx).forward_truncation; }

/// The bound of the rounding in the last tables' forward difference at each sample, beside
/// its truncation (study::rounding_bound): count_max + 1 floats, NaN from the last sample
/// on, whose derivative is extrapolated.
DERIV_EXPORT const float* tables_rounding() { return rounding.data(); }

/// The sample of the last tables' largest error, the first of equal ones (-1 before any).
DERIV_EXPORT int32_t tables_largest() { return largest_error.kmax; }

/// Writes deriv_data of the last tables into the file buffer; returns its length (0
/// before any).
DERIV_EXPORT int32_t tables_deriv_data() {
  char* out = file.data();
  for (int32_t k = 0; tables.ncamp > 0 && k <= tables.ncamp; ++k)
    out = put(textio::table_items(tables, k), out);
  return static_cast<int32_t>(out - file.data());
}

/// Writes the field of the single-precision value v, as a record shows it, into the text
/// buffer without its blanks; returns its length.
DERIV_EXPORT int32_t real_text(float v) { return put_field(textio::real_item(v)); }

// convergenza's sweep.

/// The number of counts the sweep studies.
DERIV_EXPORT int32_t sweep_size() { return study::ncounts; }

/// The sweep's i-th count, without running it; 0 for an i out of range.
DERIV_EXPORT int32_t sweep_count_at(int32_t i) { return is_count(i) ? counts[i] : 0; }

/// Runs the sweep at its i-th count; returns the count, 0 for an i out of range.
DERIV_EXPORT int32_t sweep_run(int32_t i) {
  if (!is_count(i)) return 0;
  results[i] = study::sweep_count(counts[i]);
  run[i] = true;
  return counts[i];
}

/// The number of pieces the sweep's work is cut into: the counts of more intervals than
/// piece_samples in pieces of that many samples, in ascending k, each other count whole.
DERIV_EXPORT int32_t piece_total() { return plan.first.back(); }

/// The first piece of the i-th count, for i = 0 ... sweep_size (piece_total at
/// sweep_size); 0 for an i out of range.
DERIV_EXPORT int32_t piece_first(int32_t i) {
  return i >= 0 && i <= study::ncounts ? plan.first[i] : 0;
}

/// The samples of piece q, what its work grows with; 0 for a q out of range.
DERIV_EXPORT int32_t piece_length(int32_t q) {
  if (!is_piece(q)) return 0;
  const study::span p = study::piece(plan, q);
  return p.k1 - p.k0;
}

/// Runs piece q, whose results count as its count's once all its pieces are here;
/// returns its count, 0 for a q out of range.
DERIV_EXPORT int32_t piece_run(int32_t q) {
  if (!is_piece(q)) return 0;
  parts[q] = study::sweep_piece(plan, q);
  const int32_t i = count_of(q);
  settle(i);
  return counts[i];
}

/// Forgets every count and piece run or taken, for a sweep anew.
DERIV_EXPORT void sweep_clear() {
  run.fill(false);
  parts.fill(std::nullopt);
}

/// The numbers buffer, where piece_export puts one piece's results and piece_import
/// takes them: count_numbers doubles.
DERIV_EXPORT double* numbers_buffer() { return numbers.data(); }

/// The size of the numbers buffer: the numbers of one piece's results.
DERIV_EXPORT int32_t count_numbers() { return result_numbers; }

/// Writes the results of piece q into the numbers buffer, so that another instance takes
/// them; returns its count, 0 (and the buffer all NaN) unless it has run or been taken.
DERIV_EXPORT int32_t piece_export(int32_t q) {
  if (!is_piece(q) || !parts[q]) {
    numbers.fill(none);
    return 0;
  }
  const study::count_errors& r = *parts[q];
  double* out = numbers.data();
  out = put_largest(r.deriv, out);
  out = put_largest(r.forward_single, out);
  out = put_largest(r.central_single, out);
  out = put_largest(r.forward_double, out);
  put_largest(r.central_double, out);
  return counts[count_of(q)];
}

/// Takes the numbers buffer as the results of piece q, which another instance ran and
/// exported, as if this one had run it; returns its count. Numbers that no run of the
/// piece gives (a sample outside it, or not whole, but deriv's extrapolated last sample
/// in the count's last piece; an error that is no value of its precision, infinite or
/// negative) take nothing and give 0, as a q out of range.
DERIV_EXPORT int32_t piece_import(int32_t q) {
  if (!is_piece(q)) return 0;
  const study::span p = study::piece(plan, q);
  const int32_t last = p.k1 - 1;
  const int32_t extrapolated = p.k1 == p.ncamp ? p.ncamp : last;
  study::count_errors r{};
  const double* in = numbers.data();
  const bool taken = take_largest(in, p.k0, extrapolated, r.deriv) &&
                     take_largest(in + 2, p.k0, last, r.forward_single) &&
                     take_largest(in + 4, p.k0, last, r.central_single) &&
                     take_largest(in + 6, p.k0, last, r.forward_double) &&
                     take_largest(in + 8, p.k0, last, r.central_double);
  if (!taken) return 0;
  parts[q] = r;
  settle(count_of(q));
  return p.ncamp;
}

/// The step h in single precision of the i-th count, the plot's abscissa; NaN unless the
/// count has run.
DERIV_EXPORT double sweep_h(int32_t i) { return sweep_field(i, textio::step_column); }

/// The number of methods the sweep compares.
DERIV_EXPORT int32_t method_count() { return textio::nmethods; }

/// Writes the name of method m into the text buffer; returns its length, 0 for an m out
/// of range.
DERIV_EXPORT int32_t method_name(int32_t m) {
  return is_method(m) ? put_text(textio::method_names[m]) : 0;
}

/// What method m found at the i-th count, as convergenza_data holds it: its largest
/// error (NaN where it has none) and its model's truncation and rounding terms. NaN
/// unless the count has run.
DERIV_EXPORT double sweep_error(int32_t i, int32_t m) {
  return is_method(m) ? sweep_field(i, textio::error_columns[m]) : none;
}
DERIV_EXPORT double sweep_truncation(int32_t i, int32_t m) {
  return is_method(m) ? sweep_field(i, textio::error_columns[m] + 2) : none;
}
DERIV_EXPORT double sweep_rounding(int32_t i, int32_t m) {
  return is_method(m) ? sweep_field(i, textio::error_columns[m] + 3) : none;
}

/// The least error of method m over the counts run, in ascending count, as convergenza
/// finds it: the error and its step (NaN while there is none), its count (0 while there
/// is none), and whether it lies at the sweep's last count, where the sweep ends. NaN, 0
/// for an m out of range.
DERIV_EXPORT double minimum_error(int32_t m) {
  const textio::least_error l = least_of(m);
  return l.n > 0 ? value_of(l.error) : none;
}
DERIV_EXPORT double minimum_step(int32_t m) {
  const textio::least_error l = least_of(m);
  return l.n > 0 ? value_of(l.step) : none;
}
DERIV_EXPORT int32_t minimum_count(int32_t m) { return least_of(m).n; }
DERIV_EXPORT int32_t minimum_at_end(int32_t m) {
  const textio::least_error l = least_of(m);
  return l.n > 0 && l.at_end ? 1 : 0;
}

/// Writes the least error of method m as the file writes it into the text buffer, without
/// its blanks; returns its length, 0 while there is none or for an m out of range.
DERIV_EXPORT int32_t minimum_error_text(int32_t m) {
  const textio::least_error l = least_of(m);
  return l.n > 0 ? put_field(l.error) : 0;
}

/// Writes the step of the least error of method m as the file writes it into the text
/// buffer, without its blanks; returns its length, 0 while there is none or for an m out
/// of range. The page restates the minima's lines in words with the lines' own digits.
DERIV_EXPORT int32_t minimum_step_text(int32_t m) {
  const textio::least_error l = least_of(m);
  return l.n > 0 ? put_field(l.step) : 0;
}

/// Writes the plots' name of the least error of method m into the text buffer: a minimum,
/// or where the sweep ends; returns its length, 0 while there is none or for an m out of
/// range.
DERIV_EXPORT int32_t minimum_label(int32_t m) {
  const textio::least_error l = least_of(m);
  return l.n > 0 ? put_text(l.label()) : 0;
}

/// Writes the line of convergenza_data of the i-th count into the text buffer; returns
/// its length, 0 unless the count has run or been taken. The lines of all the counts run,
/// in their order, are sweep_data's file, so that instances that share the counts write
/// the file together.
DERIV_EXPORT int32_t sweep_line(int32_t i) {
  if (!is_count(i) || !run[i]) return 0;
  return static_cast<int32_t>(put(textio::sweep_items(counts[i], *results[i]), text.data()) -
                              text.data());
}

/// Writes the line of convergenza_data of the count of piece q into the text buffer once
/// every piece of that count has run or been taken; returns its length, 0 before that or
/// for a q out of range. A worker writes the lines of the counts it ran whole.
DERIV_EXPORT int32_t piece_line(int32_t q) { return is_piece(q) ? sweep_line(count_of(q)) : 0; }

/// Writes convergenza_data of the counts run into the file buffer; returns its length.
DERIV_EXPORT int32_t sweep_data() {
  char* out = file.data();
  for (int32_t i = 0; i < study::ncounts; ++i) {
    if (run[i]) out = put(textio::sweep_items(counts[i], *results[i]), out);
  }
  return static_cast<int32_t>(out - file.data());
}

/// Writes the console's lines of the minima over the counts run into the text buffer;
/// returns their length.
DERIV_EXPORT int32_t sweep_minimum_lines() {
  char* out = text.data();
  for (const textio::console_line& line : textio::minimum_lines(least(), counts.back()))
    out = put(line.view(), out);
  return static_cast<int32_t>(out - text.data());
}

}  // extern "C"
