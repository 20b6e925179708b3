#include "console/result_file.h"

#include "console/output.h"

namespace study {

void save_tables(const campioni& c) {
  // The file is replaced, not appended to, so it always holds exactly this run.
  textio::OutFile file;
  textio::open_output(file, result_file_name);
  for (int32_t k = 0; k <= c.ncamp; ++k) {
    textio::write_record(file.out, table_items(c, k));
  }
  // The confirmation comes only after a complete, closed file, which is also what the
  // plot scripts then read.
  textio::close_output(file);
  textio::OutStream console = textio::console_output();
  textio::write_record(console, {saved_item});
}

}  // namespace study
