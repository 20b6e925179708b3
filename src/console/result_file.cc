#include "console/result_file.h"

#include "console/output.h"

namespace study {

using textio::int_item;
using textio::real_item;

void save_tables(const campioni& c) {
  // Columns: k, x, sine, exact derivative, forward difference, error. The file is
  // replaced, not appended to, so it always holds exactly this run.
  textio::OutFile file;
  textio::open_output(file, result_file_name);
  for (int32_t k = 0; k <= c.ncamp; ++k) {
    textio::write_record(file.out,
                         {int_item(k), real_item(c.x[k]), real_item(c.f[k]), real_item(c.dfex[k]),
                          real_item(c.dfnum[k]), real_item(c.err[k])});
  }
  // The confirmation comes only after a complete, closed file, which is also what the
  // plot scripts then read.
  textio::close_output(file);
  textio::OutStream console = textio::console_output();
  textio::write_record(console,
                       {textio::text_item("I dati sono stati salvati nel file deriv_data")});
}

}  // namespace study
