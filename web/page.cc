// The web page's entry points: the console programs' study behind plain C functions that
// the page's script calls, one text buffer and one file buffer shared with it.
//
// The page reads a line with the console's reading rules, computes deriv's tables and
// convergenza's sweep with the core's formulas, and gets every line as the console
// program would write it. Nothing here reads or writes a file: the page offers the
// file's bytes for download.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "study/minima.h"
#include "study/sweep.h"
#include "study/tables.h"
#include "textio/deriv_records.h"
#include "textio/records.h"
#include "textio/scanner.h"
#include "textio/sweep_records.h"

namespace {

/// The console's name in the diagnostics of its input, as the console program says it.
constexpr std::string_view input_diagnostic = "deriv: console input: ";

/// The text that the page and the module pass each other: a chunk of the typed line,
/// a diagnostic, a report line or the minima.
char text[4096];

/// A whole result file: deriv_data, or convergenza_data (1060 lines of 24 fields).
char file[1 << 20];

/// The reading rules, between the chunks of one typed line.
textio::Scanner scanner;

/// The last tables computed and their largest error.
study::campioni tables;
study::max_error largest_error;

/// The sweep's counts and what it found at each.
const std::array<int32_t, study::ncounts> counts = study::convergence_counts();
std::array<study::count_errors, study::ncounts> results;

/// Renders the record of items at out and returns its end.
char* put(std::span<const textio::Item> items, char* out) {
  return textio::render_record(items, out);
}

}  // namespace

extern "C" {

/// The text buffer, where the page puts a chunk of a line and reads the module's texts.
char* page_text() { return text; }

/// The file buffer, where the module puts a result file.
char* page_file() { return file; }

/// Begins the reading of one typed line. Each line is a read of its own: what follows its
/// value is thrown away with it, not at the next line.
void page_begin_line() {
  scanner = textio::Scanner();
  scanner.begin_integer();
}

/// Feeds the first length bytes of the text buffer to the reading rules: -1 while the
/// read goes on, else what it gave (0 a value, 1 the empty value, 2 a failure).
int32_t page_feed(int32_t length) {
  scanner.feed({text, static_cast<size_t>(length)});
  if (!scanner.settled()) return -1;
  return static_cast<int32_t>(scanner.result().kind);
}

/// The value that the settled read gave.
int32_t page_value() { return scanner.result().value; }

/// Writes the console's diagnostic of the failed read into the text buffer, without a
/// line end, and returns its length.
int32_t page_diagnostic() {
  const textio::Message m = textio::describe(scanner.result());
  char* out = text;
  for (std::string_view part : {input_diagnostic, m.view()}) {
    for (char c : part) *out++ = c;
  }
  return static_cast<int32_t>(out - text);
}

/// Writes the question as the console shows it into the text buffer; returns its length.
int32_t page_prompt() {
  const textio::Item items[] = {textio::prompt_item};
  return static_cast<int32_t>(put(items, text) - text);
}

/// Computes the tables for ncamp intervals (1 ... maxcamp) and writes the report line
/// into the text buffer; returns its length.
int32_t page_tables(int32_t ncamp) {
  tables = study::compute_tables(ncamp);
  largest_error = study::find_max_error(tables);
  return static_cast<int32_t>(put(textio::report_items(largest_error, tables.dx), text) - text);
}

/// Writes the field of the single-precision value v, as a record shows it, into the text
/// buffer without its blanks; returns its length. The plots' titles and marks quote the
/// numbers with the file's digits.
int32_t page_real(float v) {
  const textio::Item items[] = {textio::real_item(v)};
  const char* end = put(items, text) - 1;
  const char* first = text;
  while (*first == ' ') ++first;
  char* out = text;
  while (first != end) *out++ = *first++;
  return static_cast<int32_t>(out - text);
}

/// One table of the last tables: 0 x, 1 sine, 2 cosine, 3 forward difference, 4 error.
const float* page_column(int32_t which) {
  const study::table* columns[] = {&tables.x, &tables.f, &tables.dfex, &tables.dfnum, &tables.err};
  return columns[which]->data();
}

/// The sample of the largest error of the last tables.
int32_t page_kmax() { return largest_error.kmax; }

/// The step of the last tables.
float page_step() { return tables.dx; }

/// Writes deriv_data of the last tables into the file buffer; returns its length.
int32_t page_deriv_data() {
  char* out = file;
  for (int32_t k = 0; k <= tables.ncamp; ++k) out = put(textio::table_items(tables, k), out);
  return static_cast<int32_t>(out - file);
}

/// The number of counts the sweep studies.
int32_t page_sweep_size() { return study::ncounts; }

/// Runs the sweep at its i-th count; returns the count.
int32_t page_sweep_at(int32_t i) {
  results[i] = study::sweep_count(counts[i]);
  return counts[i];
}

/// Writes convergenza_data of the whole sweep into the file buffer, and the console's
/// lines of the minima into the text buffer; returns the file's length.
int32_t page_sweep_data() {
  study::minima least;
  char* out = file;
  for (int i = 0; i < study::ncounts; ++i) {
    out = put(textio::sweep_items(counts[i], results[i]), out);
    least.take(counts[i], results[i]);
  }
  char* lines = text;
  for (const textio::console_line& line : textio::minimum_lines(least, counts.back()))
    lines = put(line.view(), lines);
  *lines = '\0';
  return static_cast<int32_t>(out - file);
}

}  // extern "C"
